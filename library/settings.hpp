#pragma once
// The settings store: one small file that remembers the library's root folder.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library/settings_format.hpp"

namespace quorivane {

enum class Platform { Linux, MacOS };

#if defined(__APPLE__)
inline constexpr Platform this_platform = Platform::MacOS;
#else
inline constexpr Platform this_platform = Platform::Linux;
#endif

inline constexpr std::string_view settings_folder_name = "QuorivaneCharacterDashboard";
inline constexpr std::string_view settings_file_name = "config.json";

// The per-user directories the settings folder is derived from, as the environment tells.
struct UserDirs {
    std::optional<std::string> home;
    std::optional<std::string> config_home;  // XDG_CONFIG_HOME
};

UserDirs user_dirs_from_environment();

// Where each platform keeps per-user application settings; "." when no home is known.
std::filesystem::path settings_folder(Platform platform, const UserDirs& dirs);

// Path of the settings file; creates the settings folder on the way, ignoring failure.
std::filesystem::path get_config_path();

// The settings file's text, or nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> load_config();

// Replaces the settings file atomically. Answers the system error text when that fails (the
// old file then stays whole), nothing when it succeeds.
std::optional<std::string> save_config(std::string_view root_folder);

std::optional<std::string> get_root_folder();

// Shows the system folder picker with `title` (the picker's own when empty), open in
// `start_folder` (the picker's default when empty), and answers the chosen folder, or nothing
// on cancel.
using FolderPicker = std::function<std::optional<std::filesystem::path>(
    std::string_view title, const std::filesystem::path& start_folder)>;

// The folder a picker opens in: `wanted` when it names an existing folder, else the user's
// home folder (empty when none is known).
std::filesystem::path picker_start_folder(const std::optional<std::string>& wanted);

// Lets the user choose a root folder in a picker titled `title`, open in the current root
// folder (or home, when there is none or it is gone), creates the category folders in the
// choice (ignoring failure) and saves it. Answers the chosen folder, or nothing on cancel;
// when the settings file cannot be written, the system error text, and the previous settings
// stay as they were.
std::expected<std::optional<std::string>, std::string> select_root_folder(
    const FolderPicker& pick_folder, std::string_view title = {});

}  // namespace quorivane
