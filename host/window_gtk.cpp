// The Linux window: one GTK window holding a WebKitGTK view that shows the embedded page,
// serves local pictures for asset URLs and carries the page's command calls.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "host/asset_scheme_gtk.hpp"
#include "host/bridge/endpoint_gtk.hpp"
#include "host/drops_gtk.hpp"
#include "host/embedded_assets.hpp"
#include "host/folder_picker_gtk.hpp"
#include "host/library_service.hpp"
#include "host/navigation_gtk.hpp"
#include "host/page_scheme_gtk.hpp"
#include "host/renderer_gtk.hpp"
#include "host/window.hpp"
#include "host/window_state_gtk.hpp"
#include "library/search_index.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

// The window and everything that lives as long as it: what run_window builds, wires and
// ends.
struct MainWindow {
    const AppContext& context;
    GtkWidget* window = nullptr;
    // Set once the view exists; the schemes and the automation session look it up here.
    WebKitWebView* view = nullptr;
    // Set when the view is destroyed: no event is sent to it after that.
    bool view_gone = false;
    // The live library: the folder tree followed, the search index kept, events to the page.
    // Ends after the bridge, whose calls use it.
    std::unique_ptr<LibraryService> library{};
    // The window's size and place, remembered for the next run.
    WindowStateKeeper window_state{};
    BridgeEndpoint bridge{
        .services = {.pick_folder = {}, .library_scanned = {}, .search = {}, .send_event = {}}};
};

WebKitWebContext* create_web_context(MainWindow& main_window, bool automation) {
    // The page keeps its language in local storage: it lives in the user's data folder, under
    // the product's name, and so survives a restart.
    const std::string product_folder(settings_folder_name);
    g_autofree char* data_folder =
        g_build_filename(g_get_user_data_dir(), product_folder.c_str(), nullptr);
    g_autofree char* cache_folder =
        g_build_filename(g_get_user_cache_dir(), product_folder.c_str(), nullptr);
    g_autoptr(WebKitWebsiteDataManager) website_data = webkit_website_data_manager_new(
        "base-data-directory", data_folder, "base-cache-directory", cache_folder, nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(website_data);
    register_page_scheme(web_context, &main_window.view);
    register_asset_scheme(web_context, &main_window.view);
    // Every picture is a local file, quick to read again: keeping thousands of decoded
    // pictures that are no longer shown would only cost memory.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page's bridge object comes from our module in the page's process.
    webkit_web_context_set_web_extensions_directory(
        web_context, main_window.context.bridge_module_folder.c_str());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // A secure origin, so the page may keep its language in local storage.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(page_scheme).c_str());
    if (automation) allow_automation(web_context, &main_window.view);
    return web_context;
}

WebKitWebView* create_view(MainWindow& main_window, WebKitWebContext* web_context,
                           bool automation) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                       //
                                              "web-context", web_context,                 //
                                              "is-controlled-by-automation", automation,  //
                                              nullptr));
    choose_renderer(view);
    keep_to_page(view);
    connect_bridge(view, main_window.bridge);
    watch_file_drops(view);
    return view;
}

// The mascot at the sizes task switchers, title bars and docks ask for, from the embedded
// pictures, so the window has its icon from the build tree as well as installed.
GList* window_icons() {
    const auto load = [](std::string_view key) {
        const std::string resource = std::string(embedded_assets_root) + std::string(key);
        return gdk_pixbuf_new_from_resource(resource.c_str(), nullptr);
    };
    GList* icons = nullptr;
    const auto add_scaled = [&icons](GdkPixbuf* picture, int size) {
        if (picture == nullptr) return;
        GdkPixbuf* icon =
            gdk_pixbuf_get_width(picture) == size && gdk_pixbuf_get_height(picture) == size
                ? GDK_PIXBUF(g_object_ref(picture))
                : gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_HYPER);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    };
    g_autoptr(GdkPixbuf) logo = load(window_icon_key);
    g_autoptr(GdkPixbuf) large = load(large_window_icon_key);
    for (const int size : {16, 24, 32, 48, 64, 128}) add_scaled(logo, size);
    add_scaled(large, 256);
    return icons;
}

GtkWidget* create_window(const WindowRecord& record) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_autolist(GdkPixbuf) icons = window_icons();
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    gtk_window_set_title(GTK_WINDOW(window), std::string(record.title).c_str());
    gtk_window_set_role(GTK_WINDOW(window), std::string(record.label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), record.width, record.height);
    gtk_window_set_resizable(GTK_WINDOW(window), record.resizable);
    GdkGeometry limits{};
    limits.min_width = record.min_width;
    limits.min_height = record.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    // A window group of its own: a modal message of the folder picker's (which keeps a group
    // of its own too) must not stop the main window from being closed.
    g_autoptr(GtkWindowGroup) group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(window));
    return window;
}

// Closing the window (or SIGTERM) ends the application, once the window's size and place are
// written down for the next run. A modal message of GTK's own, such
// as the folder picker's error message, runs a loop of its own inside ours and would keep
// the process alive with no window; then the process ends at once, as it would have
// anyway, dropping the calls under way.
void end_application(MainWindow* main_window) {
    main_window->window_state.save();
    if (g_main_depth() > 1) _exit(0);
    gtk_main_quit();
}

gboolean quit_on_signal(gpointer main_window) {
    end_application(static_cast<MainWindow*>(main_window));
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_window(const AppContext& context, const RunOptions& options) {
    MainWindow main_window{.context = context};
    const WindowRecord& record = context.config->main_window;
    main_window.library = std::make_unique<LibraryService>(
        index_file_path(), [&main_window](std::string_view name, std::string json) {
            if (!main_window.view_gone) send_page_event(main_window.view, name, json);
        });
    // Over the window, so that it stays in front of it and opens in its middle.
    main_window.bridge.services.pick_folder =
        [&main_window](std::string_view title, const std::filesystem::path& start_folder) {
            return pick_folder_from_worker(title, start_folder, GTK_WINDOW(main_window.window));
        };
    main_window.bridge.services.library_scanned = [&main_window](const std::string& root_folder) {
        main_window.library->library_scanned(root_folder);
    };
    main_window.bridge.services.search = [&main_window](std::string_view query) {
        return main_window.library->search(query);
    };
    main_window.bridge.services.send_event = [&main_window](std::string_view name,
                                                            std::string json) {
        main_window.library->send_event(name, std::move(json));
    };

    WebKitWebContext* web_context = create_web_context(main_window, options.automation);
    main_window.view = create_view(main_window, web_context, options.automation);
    g_signal_connect_swapped(main_window.view, "destroy",
                             G_CALLBACK(+[](MainWindow* gone) { gone->view_gone = true; }),
                             &main_window);
    main_window.window = create_window(record);
    main_window.window_state.restore_and_follow(GTK_WINDOW(main_window.window), record);
    gtk_container_add(GTK_CONTAINER(main_window.window), GTK_WIDGET(main_window.view));
    g_signal_connect_swapped(main_window.window, "destroy", G_CALLBACK(end_application),
                             &main_window);
    // WebDriver ends its session by closing the view.
    g_signal_connect_swapped(main_window.view, "close", G_CALLBACK(gtk_widget_destroy),
                             main_window.window);
    g_unix_signal_add(SIGTERM, quit_on_signal, &main_window);
    g_unix_signal_add(SIGINT, quit_on_signal, &main_window);

    const std::string start = std::string(page_origin) + "/" + std::string(record.start_page);
    webkit_web_view_load_uri(main_window.view, start.c_str());
    gtk_widget_show_all(main_window.window);
    gtk_widget_grab_focus(GTK_WIDGET(main_window.view));
    gtk_main();
    end_thumbnails();
    return 0;
}

}  // namespace quorivane
