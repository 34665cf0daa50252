#pragma once
// The commands that hand folders and files to the system's file manager, text editor and
// default applications. Each starts at most one program and does not wait for it; a path that
// is not absolute is refused before anything is looked at. `failed`, when given, is told
// when that program later ends badly (see open_with_system).
#include <expected>
#include <string>

#include "desktop/file_path.hpp"  // get_file_path, the command that goes with these
#include "desktop/openers.hpp"

namespace quorivane {

// Shows the folder in the file manager, creating it with every missing folder above it
// first. An existing path goes to the file manager whatever it is.
std::expected<void, std::string> open_folder(const std::string& path, HandOffFailed failed = {});

// Shows the file (or folder) selected in its folder. Fails with "File does not exist" when
// nothing is at the path.
std::expected<void, std::string> reveal_in_finder(const std::string& path,
                                                  HandOffFailed failed = {});

// Opens the profile note at `path` in the text editor, first writing the fresh note for
// `name` when nothing is there. An existing note is neither read nor rewritten.
std::expected<void, std::string> open_profile(const std::string& path, const std::string& name,
                                              HandOffFailed failed = {});

// Opens the file (a video, say) in the system's default application for it. Fails with
// "File does not exist" when nothing is at the path, starting nothing.
std::expected<void, std::string> open_file(const std::string& path, HandOffFailed failed = {});

}  // namespace quorivane
