#include "library/folders.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "library/files.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

std::expected<void, std::string> make_folders(std::string_view path) {
    // The system would cut the path short at a NUL and create some other folder.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected("The path must not contain the NUL character");
    const std::string folder(path);
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const std::string_view parent = parent_of(path);
        if (!parent.empty() && parent.size() < path.size()) {
            if (auto made = make_folders(parent); !made) return made;
            if (::mkdir(folder.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    // Someone else may have made it meanwhile; only a folder will do.
    if (is_folder(folder)) return {};
    return std::unexpected(system_error_text(error));
}

std::expected<void, std::string> check_folder_name(std::string_view name) {
    if (name.empty()) return std::unexpected("The name must not be empty");
    if (name == "." || name == "..") return std::unexpected("The name must not be \".\" or \"..\"");
    if (name.find('/') != std::string_view::npos)
        return std::unexpected("The name must not contain \"/\"");
    // No path can hold NUL: the name would be cut short at it.
    if (name.find('\0') != std::string_view::npos)
        return std::unexpected("The name must not contain the NUL character");
    return {};
}

std::expected<void, std::string> check_full_path(std::string_view path) {
    if (!path.starts_with('/')) return std::unexpected("The path must be absolute");
    return {};
}

std::expected<void, std::string> check_new_item_name(std::string_view name) {
    if (auto plain = check_folder_name(name); !plain) return plain;
    // The scan skips such folders, so the item would vanish from the page after a refresh.
    if (name.front() == '.') return std::unexpected("The name must not begin with \".\"");
    if (name.front() == '_') return std::unexpected("The name must not begin with \"_\"");
    return {};
}

}  // namespace quorivane
