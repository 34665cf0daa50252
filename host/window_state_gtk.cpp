#include "host/window_state_gtk.hpp"

#include <cstdio>
#include <vector>

namespace quorivane {
namespace {

// A maximized, full-screen or tiled window's size and position are the screen's, not the
// user's: they are not remembered as the window's own.
constexpr int not_normal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                           GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_ICONIFIED;

std::vector<ScreenArea> monitor_work_areas(GtkWindow* window) {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

}  // namespace

void WindowStateKeeper::restore_and_follow(GtkWindow* window, const WindowRecord& record) {
    const auto monitors = monitor_work_areas(window);
    const WindowPlacement placement =
        place_window(load_window_state(), monitors, record.width, record.height,
                     record.min_width, record.min_height);
    gtk_window_set_default_size(window, placement.width, placement.height);
    if (placement.x && placement.y) gtk_window_move(window, *placement.x, *placement.y);
    // The size set above stays the one un-maximizing returns to.
    if (placement.maximized) gtk_window_maximize(window);
    state_ = {.width = placement.width,
              .height = placement.height,
              .x = placement.x,
              .y = placement.y,
              .maximized = placement.maximized};
    if (placement.maximized) flags_ = GDK_WINDOW_STATE_MAXIMIZED;
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
}

gboolean WindowStateKeeper::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<WindowStateKeeper*>(data);
    self->seen_ = true;
    if ((self->flags_ & not_normal) == 0) {
        GtkWindow* window = GTK_WINDOW(widget);
        int x = 0, y = 0;
        gtk_window_get_size(window, &self->state_.width, &self->state_.height);
        gtk_window_get_position(window, &x, &y);
        self->state_.x = x;
        self->state_.y = y;
    }
    return FALSE;
}

gboolean WindowStateKeeper::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WindowStateKeeper*>(data);
    self->flags_ = event->new_window_state;
    // A window closed while minimized or full screen comes back as it was before that.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0)
        self->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

void WindowStateKeeper::save() {
    if (!seen_ || saved_) return;
    saved_ = true;
    // Not worth more than a line in the log: the next start uses the default size.
    if (auto saved = save_window_state(state_); !saved)
        std::fprintf(stderr, "The window's size and position were not saved: %s\n",
                     saved.error().c_str());
}

}  // namespace quorivane
