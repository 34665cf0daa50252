#pragma once
// The library's root folder as the commands that work inside it need it, creating folder
// chains, and the rules for a name that becomes one folder of the library.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

// The saved root folder, or "No root folder set". An empty one counts as none too: it would
// put the library in whatever folder the process happens to run in.
std::expected<std::string, std::string> library_root_folder();

inline constexpr std::string_view missing_library_error = "The library folder does not exist";

// The saved root folder as library_root_folder answers it, when it is an existing folder
// (links followed); else missing_library_error. A library on a drive that is not mounted
// is missing: whatever is made in its place would hide under the mount point once the drive
// is back.
std::expected<std::string, std::string> existing_library_root_folder();

// The saved root folder's text (nothing when none is saved) and whether it is an existing
// folder, links followed.
struct RootFolderStatus {
    std::optional<std::string> root_folder;
    bool exists = false;
};
RootFolderStatus root_folder_status();

// As make_folders, but never makes `within` or anything above it: `path` lies below `within`,
// which must be there already ("No such file or directory" otherwise).
std::expected<void, std::string> make_folders_within(std::string_view within,
                                                     std::string_view path);

// Creates `path` with every missing folder above it (mode 0777 less the umask). A folder that
// is already there is no error; anything else in the way gives the system error text.
std::expected<void, std::string> make_folders(std::string_view path);

// A name used as one path piece must name exactly one entry inside its parent folder:
// not empty, not one of the reserved names ("." or ".."), none of the forbidden characters
// ("/" and NUL) in it; the lists are the layout table's.
std::expected<void, std::string> check_folder_name(std::string_view name);

// A path the page sends to open or write to must be a full one: a relative path would be taken
// from whatever folder the host process happens to run in.
std::expected<void, std::string> check_full_path(std::string_view path);

// A name for a new item folder: a folder name that the scan will also list, so it must not
// begin with one of the layout table's hidden starts ("." or "_").
std::expected<void, std::string> check_new_item_name(std::string_view name);

}  // namespace quorivane
