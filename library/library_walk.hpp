#pragma once
// The one walk of the library's folder tree that the scan, the search index and the library
// monitor share: categories -> item folders -> galleries -> the pictures and videos in them.
// What counts is decided here once: an item is an entry of a category folder that is a folder
// once links are followed and whose name is not hidden; a gallery is one of the category's
// (layout.hpp) and holds the entries with its kind's extensions, whatever their own kind.
// Folders that cannot be opened list nothing. Only listings are read (and a stat where the
// listing does not say whether an entry is a folder): no file is opened.
#include <dirent.h>

#include <optional>
#include <string>
#include <string_view>

#include "library/files.hpp"
#include "library/layout.hpp"

namespace quorivane {

// An entry of a folder listing: its name, its type as the listing reported it
// (`dirent::d_type`, DT_UNKNOWN where the file system does not say) and the descriptor of the
// open folder, for a stat relative to it without a second look-up of the folder's path.
struct FolderEntry {
    std::string_view name;
    unsigned char type;
    int folder_fd;
};

struct IgnoreOpenedFolder {
    void operator()(int) const {}
};

// Calls `visit(entry)` for each entry of `folder` but "." and ".." in the system's order, and
// first `opened(fd)` with the open folder's descriptor. The listing ends where the system
// stops giving entries.
template <class Visit, class Opened = IgnoreOpenedFolder>
void list_folder(const std::string& folder, Visit&& visit, Opened&& opened = {}) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    opened(fd);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(FolderEntry{name, entry->d_type, fd});
    }
    ::closedir(dir);
}

// Calls `visit(item_folder, folder_name)` for each item of a category folder, in the
// system's order: `item_folder` its path, `folder_name` its name's bytes as listed.
template <class Visit>
void for_each_item(std::string_view category_folder, Visit&& visit) {
    const std::string category(category_folder);
    list_folder(category, [&](const FolderEntry& entry) {
        if (is_hidden_name(entry.name)) return;
        std::string item_folder = join_path(category, entry.name);
        if (!is_folder(item_folder, entry.type)) return;
        visit(item_folder, entry.name);
    });
}

// Calls `visit(entry)` for each entry of the gallery folder `gallery_folder` that the scan
// shows in `gallery`; `opened` as list_folder's.
template <class Visit, class Opened = IgnoreOpenedFolder>
void for_each_shown_entry(const std::string& gallery_folder, const Gallery& gallery, Visit&& visit,
                          Opened&& opened = {}) {
    list_folder(
        gallery_folder,
        [&](const FolderEntry& entry) {
            if (is_shown_in(gallery, entry.name)) visit(entry);
        },
        opened);
}

// The path of the item folder `folder_name` of `category` under `root_folder` when the walk
// lists it there; nothing when it does not (gone, hidden, not a folder, or a name that cannot
// be one folder's).
std::optional<std::string> listed_item_folder(std::string_view root_folder,
                                              const Category& category,
                                              std::string_view folder_name);

}  // namespace quorivane
