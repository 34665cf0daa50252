#pragma once
// Reading the whole library from disk. Only directory listings and the small "_meta.json"
// records are read; picture and video files are never opened or examined.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.hpp"

namespace quorivane {

// Asset URLs of the pictures in one folder, sorted by their bytes. Any entry with a picture
// extension counts, whatever its kind; a folder that cannot be listed has none.
std::vector<std::string> scan_images(std::string_view folder);

// The items of one category folder in the order the system lists them. Only entries that
// are folders (links followed) and whose names start with neither "_" nor "." are items.
std::vector<Person> scan_persons(std::string_view category_folder);
std::vector<Location> scan_locations(std::string_view category_folder);
std::vector<Project> scan_projects(std::string_view category_folder);

// The three category folders under `root_folder`; a missing one gives an empty list.
Structure scan_library(std::string_view root_folder);

// The library under the saved root folder; fails only when none is saved.
std::expected<Structure, std::string> scan_structure();

inline constexpr std::string_view unknown_category_error =
    "The category must be \"personen\", \"orte\" or \"projekte\"";

// One item of the library under `root_folder` exactly as scan_library shows it, as compact
// JSON: `category_key` is "personen", "orte" or "projekte", `folder_name` the item's folder
// in that category's folder. Nothing when no such item is listed there (gone, hidden, not a
// folder, or a name that cannot be one folder's).
std::expected<std::optional<std::string>, std::string> scan_item_json(std::string_view root_folder,
                                                                      std::string_view category_key,
                                                                      std::string_view folder_name);

// The same under the saved root folder; fails when none is saved or the category is unknown
// (unknown_category_error).
std::expected<std::optional<std::string>, std::string> scan_item(std::string_view category_key,
                                                                 std::string_view folder_name);

}  // namespace quorivane
