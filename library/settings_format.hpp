#pragma once
// The settings file's text, apart from the file handling (and buildable on its own, for the
// fuzzer): written compact, read leniently, but only as a whole JSON text.
#include <optional>
#include <string>
#include <string_view>

namespace quorivane {

// The compact form written to the settings file: {"rootFolder":"..."}.
std::string settings_text(std::string_view root_folder);

// The string under "rootFolder" of a top-level object; anything else, or any text that is not
// one JSON text as a whole, is no root folder.
std::optional<std::string> root_folder_from_settings(std::string_view text);

}  // namespace quorivane
