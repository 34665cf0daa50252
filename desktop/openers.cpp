#include "desktop/openers.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "desktop/launcher.hpp"

namespace quorivane {
namespace {

// Long enough for the bus to start a file manager that is not running yet, short enough that
// a hung one soon gives way to opening the folder.
constexpr int file_manager_timeout_ms = 3000;

template <class T>
using GPtr = std::unique_ptr<T, decltype(&g_object_unref)>;

template <class T>
GPtr<T> take(T* object) {
    return {object, &g_object_unref};
}

std::string file_uri(const std::string& path) {
    const auto file = take(g_file_new_for_path(path.c_str()));
    const std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
    return uri.get();
}

// The folder holding `path`; the root folder is its own.
std::string parent_folder(const std::string& path) {
    const auto file = take(g_file_new_for_path(path.c_str()));
    const auto parent = take(g_file_get_parent(file.get()));
    GFile* folder = parent ? parent.get() : file.get();
    const std::unique_ptr<char, decltype(&g_free)> folder_path(g_file_get_path(folder), &g_free);
    return folder_path.get();
}

// Waits on the thread's private main context for one asynchronous GIO call to finish.
GPtr<GAsyncResult> wait_for(GMainContext* context, auto start) {
    GAsyncResult* result = nullptr;
    start(
        +[](GObject*, GAsyncResult* finished, gpointer data) {
            *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(finished));
        },
        &result);
    while (result == nullptr) g_main_context_iteration(context, TRUE);
    return take(result);
}

// A connection of our own rather than the process's shared one: nothing else in the app
// depends on it, and it cannot outlive the call. Nothing when there is no session bus.
GPtr<GDBusConnection> connect_to_session_bus(GMainContext* context, GCancellable* cancellable) {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
    if (address == nullptr) return take<GDBusConnection>(nullptr);
    const auto connected = wait_for(context, [&](auto callback, auto data) {
        g_dbus_connection_new_for_address(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, callback, data);
    });
    g_free(address);
    return take(g_dbus_connection_new_for_address_finish(connected.get(), nullptr));
}

bool show_items(GDBusConnection* connection, const std::string& uri, GMainContext* context,
                GCancellable* cancellable) {
    const char* uris[] = {uri.c_str(), nullptr};
    const auto called = wait_for(context, [&](auto callback, auto data) {
        g_dbus_connection_call(
            connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, cancellable, callback, data);
    });
    GVariant* reply = g_dbus_connection_call_finish(connection, called.get(), nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

// Asks the file manager on the session bus to show `uri` selected. A main context of our own
// keeps the app's main loop out of it; one deadline covers connecting as well as the call.
bool file_manager_shows(const std::string& uri) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const auto cancellable = take(g_cancellable_new());
    GSource* deadline = g_timeout_source_new(file_manager_timeout_ms);
    g_source_set_callback(
        deadline,
        +[](gpointer data) {
            g_cancellable_cancel(G_CANCELLABLE(data));
            return G_SOURCE_REMOVE;
        },
        cancellable.get(), nullptr);
    g_source_attach(deadline, context);

    bool shown = false;
    if (const auto connection = connect_to_session_bus(context, cancellable.get())) {
        shown = show_items(connection.get(), uri, context, cancellable.get());
        wait_for(context, [&](auto callback, auto data) {
            g_dbus_connection_close(connection.get(), cancellable.get(), callback, data);
        });
    }

    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return shown;
}

}  // namespace

Opener opener_for(Platform platform, OpenAction action, const std::string& path) {
    switch (platform) {
        case Platform::MacOS:
            switch (action) {
                case OpenAction::ShowFolder:
                    return ProgramCall{"open", {path}};
                case OpenAction::RevealFile:
                    return ProgramCall{"open", {"-R", path}};
                case OpenAction::OpenTextFile:
                    return ProgramCall{"open", {"-t", path}};
                case OpenAction::OpenFile:
                    return ProgramCall{"open", {path}};
            }
            break;
        case Platform::Linux:
            switch (action) {
                case OpenAction::ShowFolder:
                    return ProgramCall{"xdg-open", {path}};
                case OpenAction::RevealFile:
                    // xdg-open cannot select a file; its folder is the next best thing.
                    return FileManagerReveal{file_uri(path),
                                             ProgramCall{"xdg-open", {parent_folder(path)}}};
                case OpenAction::OpenTextFile:
                case OpenAction::OpenFile:
                    return ProgramCall{"xdg-open", {path}};
            }
            break;
    }
    std::unreachable();
}

std::expected<void, std::string> open_with_system(Platform platform, OpenAction action,
                                                  const std::string& path, HandOffFailed failed) {
    ProgramEnded ended;
    if (failed)
        ended = [failed = std::move(failed)](bool ended_well) {
            if (!ended_well) failed();
        };
    const Opener opener = opener_for(platform, action, path);
    if (const auto* reveal = std::get_if<FileManagerReveal>(&opener)) {
        if (file_manager_shows(reveal->uri)) return {};
        return launch(reveal->fallback.program, reveal->fallback.arguments, std::move(ended));
    }
    const auto& call = std::get<ProgramCall>(opener);
    return launch(call.program, call.arguments, std::move(ended));
}

}  // namespace quorivane
