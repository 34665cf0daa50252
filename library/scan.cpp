#include "library/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "library/asset_url.hpp"
#include "library/files.hpp"
#include "library/folders.hpp"
#include "library/layout.hpp"
#include "library/library_walk.hpp"
#include "library/meta.hpp"
#include "library/settings.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// A modification time in milliseconds since the epoch.
std::int64_t milliseconds(const struct stat& info) {
    return std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Raises `newest` to the modification time of the folder open at `fd`: read from the open
// folder, no second look-up of its path.
struct RaiseToFolderTime {
    std::int64_t& newest;
    void operator()(int fd) const {
        struct stat info {};
        if (::fstat(fd, &info) == 0) newest = std::max(newest, milliseconds(info));
    }
};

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

// The list of `item` that a gallery of characters and locations fills.
std::vector<std::string>& listing_of(PictureItem& item, std::string_view gallery) {
    if (gallery == foundation_folder) return item.foundation;
    if (gallery == angles_folder) return item.angles;
    return item.shots;
}

// Characters and locations share their galleries and their record, so one reader makes both.
PictureItem scan_picture_item(const std::string& item_folder, std::string folder_name) {
    auto meta = load_meta(item_folder);
    PictureItem item;
    item.name = meta ? std::move(meta->name) : folder_name;
    if (meta) item.short_prompt = std::move(meta->short_prompt);
    item.changed = record_change(item_folder);
    for (const Gallery& gallery : character_galleries)
        listing_of(item, gallery.folder) =
            list_images(join_path(item_folder, gallery.folder), item.changed);
    if (!item.foundation.empty()) item.hero_image = item.foundation.front();
    item.folder = std::move(folder_name);
    return item;
}

std::vector<PictureItem> scan_picture_items(std::string_view category_folder) {
    std::vector<PictureItem> result;
    for_each_item(category_folder, [&](const std::string& item_folder, std::string_view name) {
        result.push_back(scan_picture_item(item_folder, to_utf8_lossy(name)));
    });
    return result;
}

// Bare names of the videos in a gallery folder, sorted by their bytes; raises `newest` to its
// time.
std::vector<std::string> scan_videos(const std::string& folder, const Gallery& gallery,
                                     std::int64_t& newest) {
    std::vector<std::string> videos;
    for_each_shown_entry(
        folder, gallery,
        [&](const FolderEntry& entry) { videos.push_back(to_utf8_lossy(entry.name)); },
        RaiseToFolderTime{newest});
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
    for (const Gallery& gallery : project_galleries) {
        const std::string folder = join_path(item_folder, gallery.folder);
        if (gallery.holds == GalleryHolds::videos)
            project.videos = scan_videos(folder, gallery, project.changed);
        else
            project.shots = list_images(folder, project.changed);
    }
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
        [&](const FolderEntry& entry) {
            const std::string_view name = entry.name;
            if (!has_picture_extension(name)) return;
            if (is_valid_utf8(name))
                urls.push_back(picture_url(folder_url, name));
            else
                urls.push_back(picture_url(folder_url, to_utf8_lossy(name)));
        },
        RaiseToFolderTime{newest});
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
    for_each_item(category_folder, [&](const std::string& item_folder, std::string_view name) {
        result.push_back(scan_project(item_folder, to_utf8_lossy(name)));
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
    const auto item_folder = listed_item_folder(root_folder, *category, folder_name);
    if (!item_folder) return std::nullopt;
    std::string name = to_utf8_lossy(folder_name);
    if (category->key == projects.key) return to_json(scan_project(*item_folder, std::move(name)));
    return to_json(scan_picture_item(*item_folder, std::move(name)));
}

std::expected<std::optional<std::string>, std::string> scan_item(std::string_view category_key,
                                                                 std::string_view folder_name) {
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    return scan_item_json(*root_folder, category_key, folder_name);
}

}  // namespace quorivane
