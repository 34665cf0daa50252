#include "host/renderer_gtk.hpp"

namespace quorivane {
namespace {

// Whether the machine has a GPU the page's process can draw with: a DRM render node.
bool has_render_node() {
    g_autoptr(GDir) folder = g_dir_open("/dev/dri", 0, nullptr);
    if (folder == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(folder))
        found = found || g_str_has_prefix(name, "renderD");
    return found;
}

}  // namespace

void choose_renderer(WebKitWebView* view) {
    if (has_render_node()) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace quorivane
