#pragma once
// The commands that hand folders and files to the system's file manager and text editor.
// Each starts at most one program and does not wait for it.
#include <expected>
#include <string>

#include "desktop/file_path.hpp"  // get_file_path, the fourth of these commands

namespace quorivane {

// Shows the folder in the file manager, creating it with every missing folder above it
// first. An existing path goes to the file manager whatever it is.
std::expected<void, std::string> open_folder(const std::string& path);

// Shows the file (or folder) selected in its folder. Fails with "File does not exist" when
// nothing is at the path.
std::expected<void, std::string> reveal_in_finder(const std::string& path);

// Opens the profile note at `path` in the text editor, first writing the fresh note for
// `name` when nothing is there. An existing note is neither read nor rewritten.
std::expected<void, std::string> open_profile(const std::string& path, const std::string& name);

}  // namespace quorivane
