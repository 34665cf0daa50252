#include "library/folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "library/files.hpp"
#include "library/layout.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A character as the name rules' error texts show it.
std::string character_text(char c) {
    return c == '\0' ? "the NUL character" : quoted(std::string_view(&c, 1));
}

// The path without its last component, or nothing when there is no folder above it.
std::string_view parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::expected<std::string, std::string> library_root_folder() {
    auto root = get_root_folder();
    if (!root || root->empty()) return std::unexpected("No root folder set");
    // No path can hold NUL; the system would cut the path short there and work elsewhere.
    if (root->find('\0') != std::string::npos)
        return std::unexpected("The root folder must not contain the NUL character");
    return std::move(*root);
}

std::expected<std::string, std::string> existing_library_root_folder() {
    auto root = library_root_folder();
    if (root && !is_folder(*root)) return std::unexpected(std::string(missing_library_error));
    return root;
}

RootFolderStatus root_folder_status() {
    auto saved = get_root_folder();
    // As library_root_folder: an empty root, or one holding NUL, is no folder of the user's.
    const bool exists =
        saved && !saved->empty() && saved->find('\0') == std::string::npos && is_folder(*saved);
    return {.root_folder = std::move(saved), .exists = exists};
}

std::expected<void, std::string> make_folders_within(std::string_view within,
                                                     std::string_view path) {
    // The system would cut the path short at a NUL and create some other folder.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected("The path must not contain the NUL character");
    while (within.size() > 1 && within.back() == '/') within.remove_suffix(1);
    const std::string folder(path);
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const std::string_view parent = parent_of(path);
        // Only folders below `within` are made: a parent no longer than it is it, or above it.
        if (!parent.empty() && parent.size() < path.size() && parent.size() > within.size()) {
            if (auto made = make_folders_within(within, parent); !made) return made;
            if (::mkdir(folder.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Someone else may have made it meanwhile; only a folder will do.
    if (is_folder(folder)) return {};
    return std::unexpected(system_error_text(error));
}

std::expected<void, std::string> make_folders(std::string_view path) {
    return make_folders_within("", path);
}

std::expected<void, std::string> check_folder_name(std::string_view name) {
    if (name.empty()) return std::unexpected("The name must not be empty");
    if (std::ranges::find(reserved_names, name) != reserved_names.end()) {
        std::string text = "The name must not be ";
        for (std::size_t i = 0; i < reserved_names.size(); ++i) {
            if (i > 0) text += " or ";
            text += quoted(reserved_names[i]);
        }
        return std::unexpected(text);
    }
    // A "/" would make the name a path of several pieces; no path can hold NUL: the name would
    // be cut short at it.
    for (const char c : forbidden_name_characters)
        if (name.find(c) != std::string_view::npos)
            return std::unexpected("The name must not contain " + character_text(c));
    return {};
}

std::expected<void, std::string> check_full_path(std::string_view path) {
    if (!path.starts_with('/')) return std::unexpected("The path must be absolute");
    return {};
}

std::expected<void, std::string> check_new_item_name(std::string_view name) {
    if (auto plain = check_folder_name(name); !plain) return plain;
    // The scan skips such folders, so the item would vanish from the page after a refresh.
    if (is_hidden_name(name))
        return std::unexpected("The name must not begin with " + character_text(name.front()));
    return {};
}

}  // namespace quorivane
