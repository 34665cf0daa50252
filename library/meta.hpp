#pragma once
// The item record kept in every item folder as "_meta.json".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

struct Meta {
    std::string name;
    std::string short_prompt;
    std::vector<std::string> personen;
    std::vector<std::string> orte;

    bool operator==(const Meta&) const = default;
};

// Reads a record strictly: exactly one JSON object with nothing but JSON white space around
// it (no byte-order mark, no comment, no second value), valid UTF-8, a string "name", the
// other three keys optional but of their type, and none of the four twice. Other keys are
// skipped. Anything else is no record.
std::optional<Meta> parse_meta(std::string_view text);

// The record in "_meta.json" of an item folder, or nothing when it is missing or unreadable.
std::optional<Meta> load_meta(std::string_view item_folder);

// The writing form: the four keys in order, pretty-printed with two spaces, UTF-8 as is,
// no final line feed.
std::string meta_text(const Meta& meta);

}  // namespace quorivane
