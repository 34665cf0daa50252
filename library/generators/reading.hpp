#pragma once
// What the generators' readers read with: texts by keyword, prompts, numbers written as
// text, and the values of parsed JSON, each lenient the same way for every generator.
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/generation_data.hpp"
#include "library/json.hpp"
#include "library/picture_texts.hpp"

namespace quorivane::generators {

inline bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

inline std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A prompt trimmed; an empty one is none.
std::optional<std::string> prompt_text(std::string_view text);

// The first sound text of that keyword.
const PictureText* find_text(const std::vector<PictureText>& texts, std::string_view keyword);

// A whole number or a finite number written as text, white space around it allowed.
std::optional<std::int64_t> integer_from(std::string_view text);
std::optional<double> number_from(std::string_view text);

// The JSON documents of a picture's texts, each read once however many readers try it
// (NovelAI's, SwarmUI's, Fooocus's and ComfyUI's readers all try the UserComment): one lives
// on the thread while read_generation_data reads `texts`.
class PictureJson {
public:
    explicit PictureJson(const std::vector<PictureText>& texts);
    ~PictureJson();
    PictureJson(const PictureJson&) = delete;
    PictureJson& operator=(const PictureJson&) = delete;

    const JsonDocument* document(const PictureText& text);

private:
    const std::vector<PictureText>& texts_;
    std::vector<std::optional<std::optional<JsonDocument>>> read_;  // by the text's place
    std::deque<std::optional<JsonDocument>> others_;                // of texts not the picture's
    PictureJson* outer_;
};

// The JSON document of `text`, none when it is no JSON text: read once for the picture
// while a PictureJson lives on the thread (and valid as long), else read anew and valid until
// the next such call.
const JsonDocument* json_document(const PictureText& text);

// The member `key` of `object`; none when `object` is none or no object.
inline const nlohmann::json* member(const nlohmann::json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

inline std::optional<std::string> string_of(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Decimal digits of a non-negative integer, or of a string of digits (a seed beyond 64 bits).
std::optional<std::string> digits_of(const nlohmann::json* value);

// A whole number: an integer, a float without fraction ("20.0"), or a string holding one.
std::optional<std::int64_t> integer_of(const nlohmann::json* value);

// Any number, or a string holding one.
std::optional<double> number_of(const nlohmann::json* value);

inline bool is_scalar(const nlohmann::json& value) {
    return value.is_string() || value.is_number() || value.is_boolean();
}

// A string as it is; a number or boolean as JSON writes it.
std::string scalar_text(const nlohmann::json& value);

// The scalar members of the object at `path` in `document` (the names leading to it from the
// top), in the order written, added to `settings`; those named in `except` (values shown on
// their own, such as the prompts) left out.
void add_scalar_settings(const JsonDocument& document, std::initializer_list<std::string_view> path,
                         std::initializer_list<std::string_view> except, TextPairs& settings);

}  // namespace quorivane::generators
