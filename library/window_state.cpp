/*
 * Turns a window's remembered size, position and maximized flag into JSON text and back, and
 * decides how the window is shown from them. Saving writes the text to a file beside the settings
 * file; loading parses it again, and a missing, unreadable or malformed file gives no state. The
 * placement step takes that optional state as a plain argument and touches no file, so sizes and
 * positions are checked against the current monitors there, not on loading.
 */
#include "library/window_state.hpp"

#include <algorithm>
#include <limits>

#include "library/atomic_write.hpp"
#include "library/files.hpp"
#include "library/json.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

// How much of a window's top edge must lie on a monitor for its old position to be used:
// enough to take hold of its title bar and drag it back.
constexpr int grip_width = 64;
constexpr int grip_height = 32;

// A number written with a fraction, such as 1200.0, is parsed as floating point and so gives
// nothing.
std::optional<int> whole_number(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::filesystem::path window_state_path() {
    // get_config_path() makes the settings folder on the way.
    return get_config_path().parent_path() / window_state_file_name;
}

// With a monitor at x 0 and 1920 wide, an 800 wide window at x 1856 overlaps by 64 and passes; at
// 1880 it overlaps by 40 and fails. A window narrower than the grip must overlap with its whole
// width.
bool top_edge_on(const ScreenArea& monitor, int x, int y, int width) {
    const long left = std::max<long>(x, monitor.x);
    const long right = std::min<long>(static_cast<long>(x) + width,
                                      static_cast<long>(monitor.x) + monitor.width);
    return y >= monitor.y && static_cast<long>(y) + grip_height <=
                                 static_cast<long>(monitor.y) + monitor.height &&
           right - left >= std::min(grip_width, width);
}

}  // namespace

std::string window_state_text(const WindowState& state) {
    nlohmann::ordered_json json = {{"width", state.width}, {"height", state.height}};
    if (state.x && state.y) {
        json["x"] = *state.x;
        json["y"] = *state.y;
    }
    json["maximized"] = state.maximized;
    return compact_json(json);
}

std::optional<WindowState> window_state_from_text(std::string_view text) {
    // The reader stops at a NUL byte; a text holding one is not read whole.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // Malformed text gives a discarded value instead of an exception, and the object check below
    // turns it away.
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    WindowState state;
    const auto width = whole_number(json, "width");
    const auto height = whole_number(json, "height");
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    state.width = *width;
    state.height = *height;
    state.x = whole_number(json, "x");
    state.y = whole_number(json, "y");
    // A lone or unusable coordinate costs only the position, and the size is kept; a maximized of
    // the wrong type rejects the whole text.
    if (!state.x || !state.y) state.x = state.y = std::nullopt;
    if (const auto maximized = json.find("maximized"); maximized != json.end()) {
        if (!maximized->is_boolean()) return std::nullopt;
        state.maximized = maximized->get<bool>();
    }
    return state;
}

std::optional<WindowState> load_window_state() {
    const auto text = read_file(window_state_path());
    if (!text) return std::nullopt;
    return window_state_from_text(*text);
}

std::expected<void, std::string> save_window_state(const WindowState& state) {
    return write_file_atomically(window_state_path(), window_state_text(state));
}

WindowPlacement place_window(const std::optional<WindowState>& saved,
                             std::span<const ScreenArea> monitors, int default_width,
                             int default_height, int min_width, int min_height) {
    if (!saved) return {default_width, default_height, std::nullopt, std::nullopt, false};
    // A window remembered from a larger screen is brought down to the largest there is now.
    int largest_width = 0, largest_height = 0;
    // Width and height are maximized separately, so 1920x1080 beside 1080x1920 gives limits of
    // 1920 and 1920.
    for (const auto& monitor : monitors) {
        largest_width = std::max(largest_width, monitor.width);
        largest_height = std::max(largest_height, monitor.height);
    }
    const auto fit = [](int size, int largest, int minimum) {
        // Without monitors the largest stays 0 and no cap applies. The minimum comes last, so it
        // wins over a smaller monitor.
        if (largest > 0) size = std::min(size, largest);
        return std::max(size, minimum);
    };
    WindowPlacement placement{fit(saved->width, largest_width, min_width),
                              fit(saved->height, largest_height, min_height), std::nullopt,
                              std::nullopt, saved->maximized};
    if (saved->x && saved->y &&
        std::ranges::any_of(monitors, [&](const ScreenArea& monitor) {
            // Tests the fitted width, not the saved one, against one monitor at a time; overlaps
            // on neighbouring monitors are not added up.
            return top_edge_on(monitor, *saved->x, *saved->y, placement.width);
        })) {
        placement.x = saved->x;
        placement.y = saved->y;
    }
    return placement;
}

}  // namespace quorivane
