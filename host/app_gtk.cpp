// Start-up on Linux: checks that the build or install is whole, starts GTK under the
// application's name and hands over to the window.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/app_config.hpp"
#include "host/bridge/wire_format.hpp"
#include "host/embedded_assets.hpp"
#include "host/run.hpp"
#include "host/settings_backend.hpp"
#include "host/window.hpp"

namespace quorivane {
namespace {

std::expected<std::string, std::string> find_bridge_module_folder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("cannot find the executable: " + error.message());
    for (const std::string_view folder : bridge_module_folders) {
        const auto candidate = executable.parent_path() / folder;
        if (std::filesystem::exists(candidate / bridge_module_file, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return std::unexpected("the page bridge module " + std::string(bridge_module_file) +
                           " is missing");
}

// Checks that every page file is in the executable and the bridge module is at hand, so a
// broken build or install fails at start rather than with a blank window.
std::expected<AppContext, std::string> build_context() {
    for (const auto& asset : embedded_assets) {
        const std::string path = std::string(embedded_assets_root) + std::string(asset.key);
        if (!g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                  nullptr))
            return std::unexpected("the embedded page file " + std::string(asset.key) +
                                   " is missing");
    }
    auto module_folder = find_bridge_module_folder();
    if (!module_folder) return std::unexpected(module_folder.error());
    return AppContext{&app_config, std::move(*module_folder)};
}

// Builds the context on a short-lived thread with an 8 MiB stack, as the start-up path
// always has, and waits for it.
std::expected<AppContext, std::string> build_context_on_start_thread() {
    struct Job {
        std::expected<AppContext, std::string> result = std::unexpected("not built");
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = build_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) return std::unexpected("the start-up thread cannot be started");
    pthread_join(thread, nullptr);
    return job.result;
}

}  // namespace

int run(const RunOptions& options) {
    const auto context = build_context_on_start_thread();
    if (!context) {
        std::fprintf(stderr, "Failed to build the application: %s\n", context.error().c_str());
        return 101;
    }
    // The desktop matches the window to the desktop entry (its icon, its name in the task
    // switcher) by the program name: both parts of WM_CLASS and the Wayland app id are the
    // application identifier, the entry's file name and StartupWMClass.
    const std::string identifier(context->config->identifier);
    g_set_prgname(identifier.c_str());
    g_set_application_name(std::string(context->config->product_name).c_str());
    keep_toolkit_settings_where_they_can_be_written();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Running the application failed: cannot open the display\n");
        return 101;
    }
    gdk_set_program_class(identifier.c_str());
    return run_window(*context, options);
}

}  // namespace quorivane
