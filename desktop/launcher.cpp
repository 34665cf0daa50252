#include "desktop/launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "library/files.hpp"

extern char** environ;

namespace quorivane {
namespace {

// Reaps exactly this child, so GLib's child watches on other pids are not disturbed.
void collect_when_done(pid_t pid, ProgramEnded ended) {
    try {
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // A child someone else collected ended unseen: no news is better than a false alarm.
            if (reaped != pid || !ended) return;
            ended(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: this one child stays a zombie until the app exits, unreported.
    }
}

// Owns the spawn attributes and file actions for one call.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

std::expected<void, std::string> launch(std::string_view program,
                                        std::span<const std::string> arguments,
                                        ProgramEnded ended) {
    std::vector<std::string> strings{std::string(program)};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) {
        // The system would cut the argument short at a NUL and open something else.
        if (s.find('\0') != std::string::npos) return std::unexpected(system_error_text(EINVAL));
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    // Worker threads may block signals and the app may ignore some; the opener starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A file manager may live for hours: it must not hold the app's sockets and pipes open.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) return std::unexpected(system_error_text(error));
    collect_when_done(pid, std::move(ended));
    return {};
}

}  // namespace quorivane
