/*
 * Answers questions about names in the library's folder tree from the header's constant tables,
 * reading no disk and keeping no state. Extension checks cut out the text after the last dot,
 * lower-case it and search a list of lower-case extensions. Category and gallery lookups compare
 * keys or folder names byte for byte and return pointers into those tables, so a result stays
 * valid for the whole run.
 */
#include "library/layout.hpp"

#include <algorithm>

namespace quorivane {
namespace {

// Lower-cases as the full Unicode mapping would for anything that can match our lists:
// ASCII letters, and the Kelvin sign U+212A, whose lower case is a plain "k" ("MKV").
std::string lower_extension(std::string_view extension) {
    std::string lower;
    lower.reserve(extension.size());
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        if (c >= 'A' && c <= 'Z') {
            lower += static_cast<char>(c - 'A' + 'a');
        } else if (extension.substr(i, 3) == "\xE2\x84\xAA") {
            lower += 'k';
            // The loop's own step skips the third byte: the five bytes of "M", U+212A, "V" become
            // "mkv".
            i += 2;
        } else {
            lower += c;
        }
    }
    return lower;
}

template <std::size_t N>
bool has_extension_of(std::string_view name, const std::array<std::string_view, N>& list) {
    const std::string_view extension = file_extension(name);
    // The longest listed extension has four letters, and a letter takes at most three bytes before
    // lower-casing, so more than 12 bytes cannot match. A name such as "a." stops here too, its
    // extension being empty.
    if (extension.empty() || extension.size() > 12) return false;
    return std::ranges::find(list, lower_extension(extension)) != list.end();
}

}  // namespace

bool is_hidden_name(std::string_view name) {
    return !name.empty() &&
           std::ranges::find(hidden_name_starts, name.front()) != hidden_name_starts.end();
}

std::string join_path(std::string_view left, std::string_view right) {
    // An empty left part adds no separator: it names nothing to join to.
    std::string path(left);
    if (!path.empty() && path.back() != '/') path += '/';
    path += right;
    return path;
}

std::string_view file_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool has_picture_extension(std::string_view name) {
    return has_extension_of(name, picture_extensions);
}

bool has_video_extension(std::string_view name) { return has_extension_of(name, video_extensions); }

bool could_be_item_folder(std::string_view name) {
    return !name.empty() && !is_hidden_name(name) &&
           std::ranges::find_first_of(name, forbidden_name_characters) == name.end();
}

std::span<const Gallery> galleries_of(const Category& category) {
    // Any key but that of projects gets the character galleries, an unknown one included.
    if (category.key == projects.key) return project_galleries;
    return character_galleries;
}

const Gallery* find_gallery(const Category& category, std::string_view name) {
    for (const Gallery& gallery : galleries_of(category))
        if (gallery.folder == name) return &gallery;
    return nullptr;
}

bool is_shown_in(const Gallery& gallery, std::string_view name) {
    return gallery.holds == GalleryHolds::videos ? has_video_extension(name)
                                                 : has_picture_extension(name);
}

const Category* find_category(std::string_view key) {
    for (const Category& category : categories)
        if (category.key == key) return &category;
    return nullptr;
}

}  // namespace quorivane
