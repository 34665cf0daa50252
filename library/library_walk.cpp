/*
 * Finds one item folder by its name, without listing the category, under the rules the walk
 * applies.
 */
#include "library/library_walk.hpp"

namespace quorivane {

std::optional<std::string> listed_item_folder(std::string_view root_folder,
                                              const Category& category,
                                              std::string_view folder_name) {
    // Checked before joining: a name such as "../x" would lead out of the category folder.
    if (!could_be_item_folder(folder_name)) return std::nullopt;
    std::string item_folder = join_path(join_path(root_folder, category.folder), folder_name);
    if (!is_folder(item_folder, DT_UNKNOWN)) return std::nullopt;
    return item_folder;
}

}  // namespace quorivane
