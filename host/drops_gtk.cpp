// Files dropped on the window. WebKit asks for a drag's data itself (at the first motion over
// the view) and gives the page File objects without paths; the shell listens in on that data,
// keeps the text/uri-list of local files, and at the drop dispatches the paths to the page.
#include "host/drops_gtk.hpp"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorivane {
namespace {

// What one drag has told the shell so far; it lives on the drag's context and goes with it.
struct DropRecord {
    std::optional<std::vector<std::string>> paths;   // once the uri-list has been received
    std::optional<std::pair<double, double>> point;  // once dropped, in CSS pixels
    bool handed_over = false;
};

constexpr char record_key[] = "quorivane-drop-record";

DropRecord& record_of(GdkDragContext* context) {
    auto* record = static_cast<DropRecord*>(g_object_get_data(G_OBJECT(context), record_key));
    if (record == nullptr) {
        record = new DropRecord;
        g_object_set_data_full(G_OBJECT(context), record_key, record,
                               [](gpointer data) { delete static_cast<DropRecord*>(data); });
    }
    return *record;
}

// A path of this machine, or nothing: a URI of another host or another scheme names no file
// that could be copied from here.
std::optional<std::string> local_path(const char* uri) {
    g_autofree char* host = nullptr;
    g_autofree char* path = g_filename_from_uri(uri, &host, nullptr);
    std::optional<std::string> local;
    if (path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0 ||
                            g_strcmp0(host, g_get_host_name()) == 0))
        local = path;
    return local;
}

std::string media_type_of(const std::string& path) {
    g_autofree char* content_type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    g_autofree char* media_type = g_content_type_get_mime_type(content_type);
    return media_type != nullptr ? media_type : "";
}

void dispatched(GObject* view, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    if (error != nullptr)
        g_warning("The dropped files could not be handed to the page: %s", error->message);
}

// Hands the drop to the page once both its paths and its point are known, whichever came
// first, and only once.
void hand_over_when_complete(WebKitWebView* view, DropRecord& record) {
    if (record.handed_over || !record.paths || !record.point) return;
    record.handed_over = true;
    nlohmann::json files = nlohmann::json::array();
    for (const std::string& path : *record.paths) {
        // The page and the bridge speak UTF-8 text; a path that is not cannot be named there.
        if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
            g_warning("A dropped file is skipped: its path is not UTF-8");
            continue;
        }
        g_autofree char* name = g_path_get_basename(path.c_str());
        files.push_back({{"path", path}, {"name", name}, {"type", media_type_of(path)}});
    }
    const nlohmann::json drop = {
        {"files", files}, {"x", record.point->first}, {"y", record.point->second}};
    // The drop travels as an argument, never as script text.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "name",
                          g_variant_new_string(std::string(files_dropped_event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "drop", g_variant_new_string(drop.dump().c_str()));
    static constexpr char body[] =
        "window.dispatchEvent(new CustomEvent(name, { detail: JSON.parse(drop) }));";
    webkit_web_view_call_async_javascript_function(view, body, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, dispatched, nullptr);
}

void data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                   guint, guint, gpointer) {
    // Only a uri-list gives URIs; WebKit asks for the drag's other types too.
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return;
    std::vector<std::string> paths;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (auto path = local_path(*uri)) paths.push_back(std::move(*path));
    }
    DropRecord& record = record_of(context);
    record.paths = std::move(paths);
    hand_over_when_complete(WEBKIT_WEB_VIEW(widget), record);
}

gboolean dropped(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    // View coordinates are CSS pixels of the viewport at zoom 1.
    const double zoom = webkit_web_view_get_zoom_level(view);
    DropRecord& record = record_of(context);
    record.point = {x / zoom, y / zoom};
    hand_over_when_complete(view, record);
    return FALSE;  // WebKit goes on with the drop, so the page gets its drop event
}

}  // namespace

void watch_file_drops(WebKitWebView* view) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(data_received), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(dropped), nullptr);
}

}  // namespace quorivane
