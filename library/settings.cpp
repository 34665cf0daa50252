/*
 * Locates the per-user settings file, reads and writes the library root kept in it, and runs the
 * choice of a new root. The environment feeds the folder choice, which feeds get_config_path, and
 * both loading and saving go through that. Nothing is cached here, so each call works out the path
 * and reads the file afresh. select_root_folder joins the pieces: old root, picker, category
 * folders, then the save.
 */
#include "library/settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "library/atomic_write.hpp"
#include "library/files.hpp"
#include "library/layout.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset, so HOME="" still leads to the password
// database.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_from_password_database() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit; the buffer then gets 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as return value 0 with found left null, so both are
    // tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    // pw_dir points into the local buffer, so it must be copied before returning.
    return std::string(found->pw_dir);
}

}  // namespace

UserDirs user_dirs_from_environment() {
    auto home = environment("HOME");
    if (!home) home = home_from_password_database();
    return {.home = home, .config_home = environment("XDG_CONFIG_HOME")};
}

fs::path settings_folder(Platform platform, const UserDirs& dirs) {
    fs::path base;
    switch (platform) {
        case Platform::MacOS:
            if (dirs.home) base = fs::path(*dirs.home) / "Library" / "Application Support";
            break;
        case Platform::Linux:
            // The XDG rules ignore a relative XDG_CONFIG_HOME.
            if (dirs.config_home && fs::path(*dirs.config_home).is_absolute())
                base = *dirs.config_home;
            else if (dirs.home)
                base = fs::path(*dirs.home) / ".config";
            break;
    }
    // Reached with an empty base when no usable directory is known; the settings then live under
    // the working directory.
    if (base.empty()) base = ".";
    return base / settings_folder_name;
}

fs::path get_config_path() {
    const fs::path folder = settings_folder(this_platform, user_dirs_from_environment());
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / settings_file_name;
}

std::optional<std::string> load_config() {
    auto text = read_file(get_config_path());
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// The answer is inverted from load_config: a value here means failure.
std::optional<std::string> save_config(std::string_view root_folder) {
    auto written = write_file_atomically(get_config_path(), settings_text(root_folder));
    if (!written) return written.error();
    return std::nullopt;
}

std::optional<std::string> get_root_folder() {
    const auto text = load_config();
    if (!text) return std::nullopt;
    return root_folder_from_settings(*text);
}

fs::path picker_start_folder(const std::optional<std::string>& wanted) {
    std::error_code ignored;
    // With the error_code overload, a folder that cannot be examined counts as absent instead of
    // throwing, and the home folder is used.
    if (wanted && !wanted->empty() && fs::is_directory(*wanted, ignored)) return *wanted;
    const auto home = user_dirs_from_environment().home;
    return home ? fs::path(*home) : fs::path();
}

std::expected<std::optional<std::string>, std::string> select_root_folder(
    const FolderPicker& pick_folder, std::string_view title) {
    const auto chosen = pick_folder(title, picker_start_folder(get_root_folder()));
    // Cancelling returns before any folder is created or the settings are touched.
    if (!chosen) return std::nullopt;
    const std::string root = to_utf8_lossy(chosen->native());
    for (const std::string_view category : category_folder_names) {
        std::error_code ignored;
        fs::create_directories(*chosen / category, ignored);
    }
    // A choice that is not remembered is a failure: the next command would find no root folder.
    if (auto error = save_config(root)) return std::unexpected(std::move(*error));
    return root;
}

}  // namespace quorivane
