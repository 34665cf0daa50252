#pragma once
// The main window's size, place and maximized state carried from one run to the next.
#include <gtk/gtk.h>

#include "host/app_config.hpp"
#include "library/window_state.hpp"

namespace quorivane {

// Follows one window's size, position and state as the user changes them, and writes them
// down (library/window_state.*) when asked to at the end.
class WindowStateKeeper {
public:
    // Gives `window` (not yet shown) its remembered size, position and maximized state,
    // checked against the monitors there are now, and starts following it.
    void restore_and_follow(GtkWindow* window, const WindowRecord& record);

    // Writes the state last seen; once, and only after the window was shown.
    void save();

private:
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

    WindowState state_{};
    GdkWindowState flags_{};
    bool seen_ = false;
    bool saved_ = false;
};

}  // namespace quorivane
