/*
 * Checks a path, prepares what it names and hands it to the system's opener. Each command keeps
 * one order: refuse a path that is not full, look whether something is there, then start the
 * program through open_or_fail. A missing folder or profile note is created; a missing target is
 * an error for the other two commands.
 */
#include "desktop/hand_offs.hpp"

#include <sys/stat.h>

#include <utility>

#include "desktop/openers.hpp"
#include "desktop/profile.hpp"
#include "library/folders.hpp"

namespace quorivane {
namespace {

// Follows links, as the file manager would; no path holds a NUL, whatever the system sees
// before it.
bool exists(const std::string& path) {
    struct stat info {};
    // Any stat failure reads as absent, so a dangling link gives false too.
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

// Only the opener's own error gets `failure` in front; errors from the earlier steps reach the
// caller unchanged.
std::expected<void, std::string> open_or_fail(OpenAction action, const std::string& path,
                                              std::string_view failure, HandOffFailed failed) {
    if (auto opened = open_with_system(this_platform, action, path, std::move(failed)); !opened)
        return std::unexpected(std::string(failure) + opened.error());
    return {};
}

}  // namespace

std::expected<void, std::string> open_folder(const std::string& path, HandOffFailed failed) {
    if (auto full = check_full_path(path); !full) return full;
    if (!exists(path)) {
        // Returning here keeps the file manager from starting on a folder that could not be made.
        if (auto made = make_folders(path); !made) return made;
    }
    return open_or_fail(OpenAction::ShowFolder, path, "Failed to open folder: ", std::move(failed));
}

std::expected<void, std::string> reveal_in_finder(const std::string& path, HandOffFailed failed) {
    if (auto full = check_full_path(path); !full) return full;
    if (!exists(path)) return std::unexpected("File does not exist");
    return open_or_fail(OpenAction::RevealFile, path,
                        "Failed to reveal in Finder: ", std::move(failed));
}

std::expected<void, std::string> open_profile(const std::string& path, const std::string& name,
                                              HandOffFailed failed) {
    if (auto full = check_full_path(path); !full) return full;
    if (!exists(path)) {
        // The note must be written before the editor starts on it.
        if (auto written = write_profile(path, name); !written) return written;
    }
    return open_or_fail(OpenAction::OpenTextFile, path,
                        "Failed to open profile: ", std::move(failed));
}

std::expected<void, std::string> open_file(const std::string& path, HandOffFailed failed) {
    if (auto full = check_full_path(path); !full) return full;
    // Tested before the hand-off, so this text comes back without the "Failed to open file: "
    // prefix.
    if (!exists(path)) return std::unexpected("File does not exist");
    return open_or_fail(OpenAction::OpenFile, path, "Failed to open file: ", std::move(failed));
}

}  // namespace quorivane
