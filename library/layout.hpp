#pragma once
// Names of the library's folder tree, known here and nowhere else.
#include <array>
#include <string_view>

namespace quorivane {

// The category folders under the root folder, in the order they are created.
inline constexpr std::array<std::string_view, 3> category_folder_names = {"Characters", "Locations",
                                                                          "Projects"};

}  // namespace quorivane
