#include "library/scan.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "library/asset_url.hpp"
#include "library/files.hpp"
#include "library/folders.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/settings.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// A modification time in milliseconds since the epoch.
std::int64_t milliseconds(const struct stat& info) {
    return std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Calls `visit(name, type)` for each entry of `folder` in the system's order. A folder that
// cannot be opened lists nothing; the listing ends where the system stops giving entries.
// With `newest`, raises it to the folder's own modification time (read from the open folder:
// no second look-up of its path).
template <class Visit>
void list_folder(const std::string& folder, Visit visit, std::int64_t* newest = nullptr) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    struct stat info {};
    if (newest != nullptr && ::fstat(::dirfd(dir), &info) == 0)
        *newest = std::max(*newest, milliseconds(info));
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(name, entry->d_type);
    }
    ::closedir(dir);
}

// Calls `visit(item_folder, folder_name)` for each item of a category folder, in order.
template <class Visit>
void for_each_item(std::string_view category_folder, Visit visit) {
    const std::string category(category_folder);
    list_folder(category, [&](std::string_view name, unsigned char type) {
        if (is_hidden_name(name)) return;
        std::string item_folder = join_path(category, name);
        if (!is_folder(item_folder, type)) return;
        visit(item_folder, to_utf8_lossy(name));
    });
}

// `folder_url` is the asset URL of the folder's text with "/"; `name` is valid UTF-8.
std::string picture_url(const std::string& folder_url, std::string_view name) {
    std::string url;
    url.reserve(folder_url.size() + name.size() * 3);
    url += folder_url;
    append_percent_encoded(url, name);
    return url;
}

// The item's "recently changed": the newest modification time of the item folder, its record
// and (as they are listed) its picture and video folders; links followed, what cannot be
// read left out. A folder's time moves when a picture is added, removed or renamed in it, the
// item folder's also when its record is replaced. Starts with the first two.
std::int64_t record_change(const std::string& item_folder) {
    std::int64_t newest = 0;
    for (const std::string& path : {item_folder, join_path(item_folder, meta_file_name)}) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) newest = std::max(newest, milliseconds(info));
    }
    return newest;
}

// Asset URLs of the pictures in one folder (as scan_images), raising `newest` to its time.
std::vector<std::string> list_images(std::string_view folder, std::int64_t& newest);

// Characters and locations are built alike.
PictureItem scan_picture_item(const std::string& item_folder, std::string folder_name) {
    auto meta = load_meta(item_folder);
    PictureItem item;
    item.name = meta ? std::move(meta->name) : folder_name;
    if (meta) item.short_prompt = std::move(meta->short_prompt);
    item.changed = record_change(item_folder);
    item.foundation = list_images(join_path(item_folder, foundation_folder), item.changed);
    if (!item.foundation.empty()) item.hero_image = item.foundation.front();
    item.angles = list_images(join_path(item_folder, angles_folder), item.changed);
    item.shots = list_images(join_path(item_folder, shots_folder), item.changed);
    item.folder = std::move(folder_name);
    return item;
}

std::vector<PictureItem> scan_picture_items(std::string_view category_folder) {
    std::vector<PictureItem> result;
    for_each_item(category_folder, [&](const std::string& item_folder, std::string folder_name) {
        result.push_back(scan_picture_item(item_folder, std::move(folder_name)));
    });
    return result;
}

// Bare names of the videos in a folder, sorted by their bytes; raises `newest` to its time.
std::vector<std::string> scan_videos(const std::string& folder, std::int64_t& newest) {
    std::vector<std::string> videos;
    list_folder(
        folder,
        [&](std::string_view name, unsigned char) {
            if (has_video_extension(name)) videos.push_back(to_utf8_lossy(name));
        },
        &newest);
    std::ranges::sort(videos);
    return videos;
}

Project scan_project(const std::string& item_folder, std::string folder_name) {
    auto meta = load_meta(item_folder);
    Project project;
    if (meta) {
        project.name = std::move(meta->name);
        project.personen = std::move(meta->personen);
        project.orte = std::move(meta->orte);
    } else {
        project.name = folder_name;
    }
    project.changed = record_change(item_folder);
    project.shots = list_images(join_path(item_folder, shots_folder), project.changed);
    project.videos = scan_videos(join_path(item_folder, videos_folder), project.changed);
    project.folder = std::move(folder_name);
    return project;
}

std::vector<std::string> list_images(std::string_view folder, std::int64_t& newest) {
    // Percent-encoding goes byte by byte and "/" ends every ill-formed UTF-8 sequence, so a
    // picture's URL is the folder's URL with "/" plus the encoded name: the folder part is
    // encoded once rather than once per picture.
    const std::string folder_path(folder);
    const std::string folder_url = asset_url(join_path(to_utf8_lossy(folder), ""));
    std::vector<std::string> urls;
    list_folder(
        folder_path,
        [&](std::string_view name, unsigned char) {
            if (!has_picture_extension(name)) return;
            if (is_valid_utf8(name))
                urls.push_back(picture_url(folder_url, name));
            else
                urls.push_back(picture_url(folder_url, to_utf8_lossy(name)));
        },
        &newest);
    // std::string compares like memcmp, byte by byte as unsigned values.
    std::ranges::sort(urls);
    return urls;
}

}  // namespace

std::vector<std::string> scan_images(std::string_view folder) {
    std::int64_t unused = 0;
    return list_images(folder, unused);
}

std::vector<Person> scan_persons(std::string_view category_folder) {
    return scan_picture_items(category_folder);
}

std::vector<Location> scan_locations(std::string_view category_folder) {
    return scan_picture_items(category_folder);
}

std::vector<Project> scan_projects(std::string_view category_folder) {
    std::vector<Project> result;
    for_each_item(category_folder, [&](const std::string& item_folder, std::string folder_name) {
        result.push_back(scan_project(item_folder, std::move(folder_name)));
    });
    return result;
}

Structure scan_library(std::string_view root_folder) {
    return {
        .personen = scan_persons(join_path(root_folder, characters.folder)),
        .orte = scan_locations(join_path(root_folder, locations.folder)),
        .projekte = scan_projects(join_path(root_folder, projects.folder)),
    };
}

std::expected<Structure, std::string> scan_structure() {
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    return scan_library(*root_folder);
}

std::expected<std::optional<std::string>, std::string> scan_item_json(
    std::string_view root_folder, std::string_view category_key, std::string_view folder_name) {
    const Category* category = find_category(category_key);
    if (category == nullptr) return std::unexpected(std::string(unknown_category_error));
    if (!could_be_item_folder(folder_name)) return std::nullopt;
    const std::string item_folder =
        join_path(join_path(root_folder, category->folder), folder_name);
    if (!is_folder(item_folder, DT_UNKNOWN)) return std::nullopt;
    std::string name = to_utf8_lossy(folder_name);
    if (category->key == projects.key) return to_json(scan_project(item_folder, std::move(name)));
    return to_json(scan_picture_item(item_folder, std::move(name)));
}

std::expected<std::optional<std::string>, std::string> scan_item(std::string_view category_key,
                                                                 std::string_view folder_name) {
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    return scan_item_json(*root_folder, category_key, folder_name);
}

}  // namespace quorivane
