/*
 * Turns the command line into RunOptions and passes them to run(), whose result becomes the exit
 * status; an unknown argument ends the program with status 2 before run() is called.
 */
#include <cstdio>
#include <string_view>

#include "host/run.hpp"

int main(int argc, char** argv) {
    quorivane::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") {
            options.automation = true;
        } else {
            std::fprintf(stderr, "quorivane-dashboard: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    return quorivane::run(options);
}
