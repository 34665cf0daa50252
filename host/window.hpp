#pragma once
// The application's one window: the embedded page in a web view, with the bridge, the page's
// scheme, asset URLs, navigation policy and file drops wired to it. One interface; each
// platform's backend is its own window_<platform> file (window_gtk.cpp: GTK and WebKitGTK).
#include <string>

#include "host/app_config.hpp"
#include "host/run.hpp"

namespace quorivane {

// What start-up found: the configuration and the folder holding the page's bridge module.
struct AppContext {
    const AppConfig* config;
    std::string bridge_module_folder;
};

// Shows the window and runs the main loop until the window is closed, or SIGTERM or SIGINT
// arrives; answers the exit status 0. The toolkit must have been started.
int run_window(const AppContext& context, const RunOptions& options);

}  // namespace quorivane
