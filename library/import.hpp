#pragma once
// Copying dropped pictures into a folder of the library.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

// Moves a file out of the way into the user's trash, from where it can be restored.
using MoveToTrash = std::function<std::expected<void, std::string>(const std::string& path)>;

// Creates `target_folder` with every missing folder above it (its failure is the command's
// only failure), then copies each file into it under its own name and answers how many of
// them are there now. A file that cannot be copied is skipped silently. An existing file of
// the same name with other contents goes to the trash first; no picture is ever overwritten.
std::expected<std::size_t, std::string> copy_files_to_folder(const std::vector<std::string>& files,
                                                             std::string_view target_folder,
                                                             const MoveToTrash& move_to_trash);

}  // namespace quorivane
