// The settings file's text: written compact, read leniently. Kept apart from the file
// handling so that the reader can be fuzzed on its own.
#include "library/settings_format.hpp"

#include "library/json.hpp"

namespace quorivane {

std::string settings_text(std::string_view root_folder) {
    nlohmann::ordered_json settings = {{"rootFolder", root_folder}};
    return compact_json(settings);
}

std::optional<std::string> root_folder_from_settings(std::string_view text) {
    // The reader takes a NUL byte for the end of its input and leaves whatever follows unread.
    // No JSON text holds one (inside a string it must be escaped), so a text with a NUL is
    // not read whole, and is not JSON.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const auto settings = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!settings.is_object()) return std::nullopt;
    const auto found = settings.find("rootFolder");
    if (found == settings.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace quorivane
