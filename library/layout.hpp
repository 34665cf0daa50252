#pragma once
// The library's folder tree: its names, the file-name extensions it recognises, the rules for
// a name that becomes one of its folders, and how paths are joined. Known here and nowhere
// else: the page gets these facts from a module the build writes from this table.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorivane {

// A category: its key in records, arguments and the page, and its folder under the root.
struct Category {
    std::string_view key;
    std::string_view folder;
};

inline constexpr Category characters{"personen", "Characters"};
inline constexpr Category locations{"orte", "Locations"};
inline constexpr Category projects{"projekte", "Projects"};

inline constexpr std::array<Category, 3> categories = {characters, locations, projects};

// The category folders under the root folder, in the order they are created.
inline constexpr std::array<std::string_view, 3> category_folder_names = {
    characters.folder, locations.folder, projects.folder};

inline constexpr std::string_view foundation_folder = "Foundation";
inline constexpr std::string_view angles_folder = "Angles";
inline constexpr std::string_view shots_folder = "Shots";
inline constexpr std::string_view videos_folder = "Videos";

inline constexpr std::string_view meta_file_name = "_meta.json";
inline constexpr std::string_view profile_file_name = "_profile.txt";
// The profile note of a character or location lives in this sub-folder of the item.
inline constexpr std::string_view profile_folder = foundation_folder;

// A gallery: a sub-folder of an item that the scan lists, and what it shows.
enum class GalleryHolds { pictures, videos };

struct Gallery {
    std::string_view folder;
    GalleryHolds holds;
};

// The galleries each category has, in the order a new item's sub-folders are created. The
// scan, the search index (picture galleries only) and the library monitor all read them here.
inline constexpr std::array<Gallery, 3> character_galleries = {{
    {foundation_folder, GalleryHolds::pictures},
    {angles_folder, GalleryHolds::pictures},
    {shots_folder, GalleryHolds::pictures},
}};
inline constexpr std::array<Gallery, 2> project_galleries = {{
    {shots_folder, GalleryHolds::pictures},
    {videos_folder, GalleryHolds::videos},
}};

template <std::size_t N>
constexpr std::array<std::string_view, N> gallery_folders(const std::array<Gallery, N>& galleries) {
    std::array<std::string_view, N> folders{};
    for (std::size_t i = 0; i < N; ++i) folders[i] = galleries[i].folder;
    return folders;
}

// Sub-folders of a new item, in the order they are created.
inline constexpr std::array<std::string_view, 3> character_sub_folders =
    gallery_folders(character_galleries);
inline constexpr std::array<std::string_view, 2> project_sub_folders =
    gallery_folders(project_galleries);

inline constexpr std::array<std::string_view, 6> picture_extensions = {"png", "jpg",  "jpeg",
                                                                       "gif", "webp", "bmp"};
inline constexpr std::array<std::string_view, 6> video_extensions = {"mp4", "mov", "avi",
                                                                     "mkv", "m4v", "webm"};

// A name that becomes one folder the scan lists is none of `reserved_names`, holds none of
// `forbidden_name_characters` and starts with none of `hidden_name_starts` (the scan skips
// such folders).
inline constexpr std::array<std::string_view, 2> reserved_names = {".", ".."};
inline constexpr std::array<char, 2> forbidden_name_characters = {'/', '\0'};
inline constexpr std::array<char, 2> hidden_name_starts = {'.', '_'};

// Whether the scan skips an entry of this name: it starts with one of `hidden_name_starts`.
bool is_hidden_name(std::string_view name);

// Whether the scan could list an entry of this name as an item's folder: not empty, not
// hidden, none of `forbidden_name_characters` (so none of `reserved_names` either).
bool could_be_item_folder(std::string_view name);

// The category of a key ("personen", "orte", "projekte"); nothing for any other text.
const Category* find_category(std::string_view key);

// Joins with "/", adding it only when `left` does not already end in one.
std::string join_path(std::string_view left, std::string_view right);

// The text after the last ".", when there is one and the text before it is not empty.
// "Portrait.PNG" has "PNG", "a.b.webp" "webp", "._x.png" "png"; ".png" and "README" none.
std::string_view file_extension(std::string_view name);

bool has_picture_extension(std::string_view name);
bool has_video_extension(std::string_view name);

// The galleries of `category` (characters and locations share theirs).
std::span<const Gallery> galleries_of(const Category& category);

// The gallery of `category` whose folder is `name`; nothing when it has none of that name.
const Gallery* find_gallery(const Category& category, std::string_view name);

// Whether an entry of this name in `gallery` is one the scan lists there.
bool is_shown_in(const Gallery& gallery, std::string_view name);

}  // namespace quorivane
