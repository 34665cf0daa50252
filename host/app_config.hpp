#pragma once
// The fixed application configuration handed to the window shell at start.
#include <string_view>

#include "host/version.hpp"

namespace quorivane {

struct WindowRecord {
    std::string_view label;
    std::string_view start_page;
    std::string_view title;
    int width, height;          // inner size in logical pixels
    int min_width, min_height;  // no maximum; the system places the window
    bool resizable;
};

// The application's version, from the build (project(... VERSION ...) in CMakeLists.txt).
struct AppVersion {
    unsigned major, minor, patch;
};

struct AppConfig {
    std::string_view product_name;
    AppVersion version;
    // The name the desktop knows the application by: its program name (the window's WM_CLASS,
    // the Wayland app id), its desktop entry's file name and StartupWMClass, and its icon's
    // name in the icon theme.
    std::string_view identifier;
    WindowRecord main_window;
};

inline constexpr std::string_view product_name = "Quorivane Character Dashboard";

inline constexpr AppConfig app_config{
    .product_name = product_name,
    .version = {version_major, version_minor, version_patch},
    .identifier = "app.quorivane.CharacterDashboard",
    .main_window = {.label = "main",
                    .start_page = "index.html",
                    .title = product_name,
                    .width = 1200,
                    .height = 800,
                    .min_width = 800,
                    .min_height = 600,
                    .resizable = true},
};

// One of the page's files, embedded compressed in the executable, by its key under the page's
// root and the media type it is served with. The build makes the table of them
// (host/embedded_assets.hpp) from the page's file list, ui/page_files.cmake.
struct EmbeddedAsset {
    std::string_view key;
    std::string_view media_type;
};

// The window's icon, the mascot, drawn from these embedded pictures: the 128 px logo and the
// 500 px picture for the larger sizes.
inline constexpr std::string_view window_icon_key = "/logo.png";
inline constexpr std::string_view large_window_icon_key = "/mascot.png";

// The page's own origin: its files are served there from the executable.
inline constexpr std::string_view page_scheme = "quorivane";
inline constexpr std::string_view page_origin = "quorivane://localhost";

}  // namespace quorivane
