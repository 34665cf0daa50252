// The window's remembered size and place: the file's text, where it lives, and where a
// remembered window goes on the monitors of the next start.
#include "library/window_state.hpp"

#include <gtest/gtest.h>

#include "library/settings.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::FreshHome;
using testing::write;

// Both directions are pinned: the exact text written, with its key order and lack of spaces, and
// then the reading back of that same text. The table then feeds hand-written texts to the reader
// alone.
TEST(WindowStateText, RoundTripsAndRefusesWhatIsNotAWholeState) {
    // The negative x matters: a monitor to the left of the main one has negative coordinates, so
    // the sign has to survive the round trip.
    const WindowState placed{.width = 1000, .height = 700, .x = -1920, .y = 40, .maximized = true};
    EXPECT_EQ(window_state_text(placed),
              R"({"width":1000,"height":700,"x":-1920,"y":40,"maximized":true})");
    EXPECT_EQ(window_state_from_text(window_state_text(placed)), placed);
    const WindowState unplaced{900, 650, std::nullopt, std::nullopt, false};
    // Unset coordinates are left out of the text rather than written as null, while maximized is
    // written even when false.
    EXPECT_EQ(window_state_text(unplaced), R"({"width":900,"height":650,"maximized":false})");
    EXPECT_EQ(window_state_from_text(window_state_text(unplaced)), unplaced);

    struct Case {
        const char* what;
        std::string text;
        // An unset optional here means the whole text is refused; a state with unset x and y means
        // the size was kept and only the position dropped.
        std::optional<WindowState> expected;
    };
    // Only the first two texts yield a state, and as neither has a maximized key, they also show
    // that its absence reads as false. In the NUL case the string is joined from pieces because a
    // plain literal would end at the NUL when turned into a std::string, and the trailing x would
    // never reach the reader.
    const Case cases[] = {
        {"one coordinate alone is no position", R"({"width":900,"height":650,"x":5})",
         WindowState{900, 650, std::nullopt, std::nullopt, false}},
        {"unknown keys are passed over", R"({"width":900,"height":650,"theme":"dark"})",
         WindowState{900, 650, std::nullopt, std::nullopt, false}},
        {"empty", "", std::nullopt},
        {"torn", R"({"width":900,"hei)", std::nullopt},
        {"not an object", "[900,650]", std::nullopt},
        {"no height", R"({"width":900})", std::nullopt},
        {"a zero width", R"({"width":0,"height":650})", std::nullopt},
        {"a negative height", R"({"width":900,"height":-1})", std::nullopt},
        {"a fraction", R"({"width":900.5,"height":650})", std::nullopt},
        {"a size as text", R"({"width":"900","height":650})", std::nullopt},
        {"beyond a whole number's range", R"({"width":99999999999,"height":650})", std::nullopt},
        {"maximized not a boolean", R"({"width":900,"height":650,"maximized":1})", std::nullopt},
        {"a NUL after the text", std::string(R"({"width":900,"height":650})") + '\0' + "x",
         std::nullopt},
        {"two texts", R"({"width":900,"height":650}{})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window_state_from_text(c.text), c.expected);
    }
}

TEST(WindowStateFile, LivesBesideTheSettingsFileWhichItLeavesAlone) {
    FreshHome home;
    const fs::path file = home.settings_file().parent_path() / "window-state.json";
    EXPECT_EQ(load_window_state(), std::nullopt);
    // Written before the save so that the later checks have settings to compare; a save that
    // touched this file would change its text or the root folder read from it.
    write(home.settings_file(), R"({"rootFolder":"/lib"})");

    const WindowState state{.width = 1000, .height = 700, .x = 300, .y = 200, .maximized = false};
    // An ASSERT, since the checks after it read the file this call must have made.
    ASSERT_TRUE(save_window_state(state));
    EXPECT_EQ(contents(file), window_state_text(state));
    EXPECT_EQ(load_window_state(), state);
    EXPECT_EQ(contents(home.settings_file()), R"({"rootFolder":"/lib"})");
    EXPECT_EQ(get_root_folder(), "/lib");

    // Overwriting a state that has just loaded well also shows that each load reads the file again
    // instead of returning the earlier result.
    write(file, "garbage");
    EXPECT_EQ(load_window_state(), std::nullopt);
    // A settings folder that cannot be made is an error, not a crash.
    FreshHome other;
    // A regular file at this path blocks any folder beneath it, whatever rights the user running
    // the test has.
    write(other.dir.path() / ".config", "a file where the folder goes");
    EXPECT_FALSE(save_window_state(state));
}

// Areas are x, y, width, height, so the left one spans y 32 to 1080. A window at y 1070 shows only
// 10 pixels and loses its position. With width 1000, x -990 leaves 10 pixels in view and is
// refused, while x -900 leaves 100 and is kept. A refused position leaves the size as it was.
TEST(PlaceWindow, KeepsTheMinimumFitsTheScreensAndUsesOnlyAPositionOnAMonitor) {
    // Two monitors side by side, the left one's work area below a top panel.
    const ScreenArea monitors[] = {{0, 32, 1920, 1048}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        std::optional<WindowState> saved;
        WindowPlacement expected;
    };
    const Case cases[] = {
        {"nothing remembered: the default size, placed by the system", std::nullopt,
         {1200, 800, std::nullopt, std::nullopt, false}},
        {"as remembered", WindowState{1000, 700, 300, 200, false}, {1000, 700, 300, 200, false}},
        {"maximized, keeping the size to return to", WindowState{1000, 700, 300, 200, true},
         {1000, 700, 300, 200, true}},
        {"on the second monitor", WindowState{1000, 700, 2000, 100, false},
         {1000, 700, 2000, 100, false}},
        {"below the minimum", WindowState{300, 200, 10, 40, false}, {800, 600, 10, 40, false}},
        {"larger than any monitor", WindowState{5000, 3000, 0, 32, false},
         {1920, 1048, 0, 32, false}},
        {"off every monitor", WindowState{1000, 700, 5000, 4000, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
        {"above every monitor's top", WindowState{1000, 700, 100, -500, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
        {"under the left monitor's panel", WindowState{1000, 700, 100, 0, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
        {"at the bottom edge, no title bar to take", WindowState{1000, 700, 100, 1070, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
        {"left of every monitor but a sliver", WindowState{1000, 700, -990, 100, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
        {"mostly left of the screen, its title bar's end still there",
         WindowState{1000, 700, -900, 100, false}, {1000, 700, -900, 100, false}},
        {"no position remembered", WindowState{1000, 700, std::nullopt, std::nullopt, false},
         {1000, 700, std::nullopt, std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The four numbers are the default width and height, then the minimum width and height.
        EXPECT_EQ(place_window(c.saved, monitors, 1200, 800, 800, 600), c.expected);
    }
    // Monitors smaller than the minimum still get the minimum; no monitors known, as saved.
    const ScreenArea small[] = {{0, 0, 640, 480}};
    // The minimum has to be applied after the fit to the screen: 1000x700 shrinks to 640x480 and
    // is then raised to 800x600, whereas the other order would end at 640x480. The expected value
    // is in parentheses because the macro would otherwise split it at its commas.
    EXPECT_EQ(place_window(WindowState{1000, 700, 0, 0, false}, small, 1200, 800, 800, 600),
              (WindowPlacement{800, 600, 0, 0, false}));
    // With an empty list there is nothing to shrink the size to, so 1000x700 stays, but no monitor
    // can hold the position 0, 0, so it is dropped.
    EXPECT_EQ(place_window(WindowState{1000, 700, 0, 0, false}, {}, 1200, 800, 800, 600),
              (WindowPlacement{1000, 700, std::nullopt, std::nullopt, false}));
}

}  // namespace
}  // namespace quorivane
