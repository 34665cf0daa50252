#pragma once

namespace quorivane {

struct RunOptions {
    // Lets WebKitWebDriver drive the window; for tests only.
    bool automation = false;
};

// Builds the application and runs its window until it is closed. Answers the process exit
// status: 0 after the window was closed (or SIGTERM), 101 when start-up or the loop fails.
int run(const RunOptions& options);

}  // namespace quorivane
