#pragma once
// The main window's size, place and maximized state, remembered between runs in a small file
// of its own beside the settings file (which holds only the root folder).
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorivane {

inline constexpr std::string_view window_state_file_name = "window-state.json";

// What is remembered: the size of the window when it is neither maximized nor full screen
// (so that un-maximizing after a restart goes back to it), where it was then, and whether it
// was maximized. Logical pixels, as the toolkit measures a window.
struct WindowState {
    int width = 0, height = 0;
    std::optional<int> x, y;  // both or neither
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

struct ScreenArea {
    int x, y, width, height;
};

// How the window is shown at start: its size, a position only when one is usable, maximized.
struct WindowPlacement {
    int width, height;
    std::optional<int> x, y;
    bool maximized;
    bool operator==(const WindowPlacement&) const = default;
};

// The file's compact JSON text: {"width":…,"height":…,"x":…,"y":…,"maximized":…}.
std::string window_state_text(const WindowState& state);

// The state in a file's text; nothing unless it is one JSON object with a positive whole width
// and height (and, if given, whole x and y together, a boolean maximized).
std::optional<WindowState> window_state_from_text(std::string_view text);

// The remembered state, or nothing when there is none or the file is not readable as one.
std::optional<WindowState> load_window_state();

// Replaces the file atomically; the system error text when that fails.
std::expected<void, std::string> save_window_state(const WindowState& state);

// Where a remembered window goes on the monitors there are now (their work areas): never below
// the minimum size, no larger than the largest monitor (unless that is below the minimum),
// and at its old position only when the top of the window, where its title bar is, lies on a
// monitor with enough of its width to take hold of; otherwise the system places it. Without a
// remembered state, the default size.
WindowPlacement place_window(const std::optional<WindowState>& saved,
                             std::span<const ScreenArea> monitors, int default_width,
                             int default_height, int min_width, int min_height);

}  // namespace quorivane
