#include "library/meta.hpp"

#include <array>

#include "library/files.hpp"
#include "library/json.hpp"
#include "library/layout.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> meta_keys = {"name", "shortPrompt", "personen", "orte"};

bool is_string_list(const json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_string()) return false;
    return true;
}

}  // namespace

std::optional<Meta> parse_meta(std::string_view text) {
    // The JSON reader would skip a byte-order mark silently; a record must not start with one.
    if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
    // The reader takes a NUL byte for the end of its input and leaves whatever follows unread.
    // No JSON text holds one (inside a string it must be escaped), so a record with a NUL is
    // not read whole: trailing text, unreadable.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;

    // The reader keeps only the last of duplicate keys, so count the four while parsing.
    std::array<int, meta_keys.size()> seen{};
    bool duplicate = false;
    const json::parser_callback_t count_keys = [&](int depth, json::parse_event_t event,
                                                   json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            for (std::size_t i = 0; i < meta_keys.size(); ++i)
                if (parsed == meta_keys[i] && ++seen[i] > 1) duplicate = true;
        }
        return true;
    };
    const json record = json::parse(text, count_keys, /*allow_exceptions=*/false,
                                    /*ignore_comments=*/false);
    if (duplicate || !record.is_object()) return std::nullopt;

    Meta meta;
    const auto name = record.find("name");
    if (name == record.end() || !name->is_string()) return std::nullopt;
    meta.name = name->get<std::string>();
    if (const auto prompt = record.find("shortPrompt"); prompt != record.end()) {
        if (!prompt->is_string()) return std::nullopt;
        meta.short_prompt = prompt->get<std::string>();
    }
    for (auto [key, list] : {std::pair{"personen", &meta.personen}, {"orte", &meta.orte}}) {
        const auto found = record.find(key);
        if (found == record.end()) continue;
        if (!is_string_list(*found)) return std::nullopt;
        *list = found->get<std::vector<std::string>>();
    }
    return meta;
}

std::optional<Meta> load_meta(std::string_view item_folder) {
    const auto text = read_file(join_path(item_folder, meta_file_name));
    if (!text) return std::nullopt;
    return parse_meta(*text);
}

std::string meta_text(const Meta& meta) {
    const nlohmann::ordered_json record = {
        {"name", meta.name},
        {"shortPrompt", meta.short_prompt},
        {"personen", meta.personen},
        {"orte", meta.orte},
    };
    // Two-space pretty print: arrays one element per line, "[]" when empty, control
    // characters as \b \f \n \r \t or \u00xx, everything else as UTF-8, no final line feed.
    return indented_json(record);
}

}  // namespace quorivane
