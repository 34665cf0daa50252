// quorivane-call COMMAND [JSON-ARGS]: runs one command of the application's command table
// from the shell, with the same settings file as the application. Prints the compact JSON
// answer and exits 0, or prints the error text on standard error and exits 1.
#include <glib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "host/bridge/dispatch.hpp"
#include "host/command_table.hpp"
#include "host/folder_picker_gtk.hpp"
#include "host/main_thread.hpp"

int main(int argc, char** argv) {
    using namespace quorivane;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quorivane-call COMMAND [JSON-ARGS]\n");
        return 2;
    }
    const Command* command = find_command(command_table(), argv[1]);
    if (command == nullptr) {
        std::fprintf(stderr, "%s\n", not_found_error(argv[1]).c_str());
        return 1;
    }
    const std::string args = argc == 3 ? argv[2] : "{}";

    // The call runs on a worker while this thread runs the main loop, which is where a
    // folder picker would be shown, exactly as in the application.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    Reply reply{false, {}};
    std::thread worker([&] {
        reply = run_call(
            *command, args,
            HostServices{.pick_folder =
                             [](std::string_view title, const std::filesystem::path& start_folder) {
                                 return pick_folder_from_worker(title, start_folder);
                             },
                         .library_scanned = {},
                         .search = {},
                         .send_event = {}});
        run_on_main_thread([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    worker.join();

    if (!reply.ok) {
        std::fprintf(stderr, "%s\n", reply.text.c_str());
        return 1;
    }
    std::fwrite(reply.text.data(), 1, reply.text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
