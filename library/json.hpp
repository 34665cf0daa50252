#pragma once
// The library's one way to read and write JSON: nlohmann's, through its public API only.
//
// Answers and files are written from `nlohmann::ordered_json` values (keys in the order the
// page and the tests read them) through `compact_json` or `indented_json`, except the answers
// that run to megabytes, which `JsonWriter` writes straight into one string: building a tree
// of them first would cost more than the scan that read them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

// Compact text: no spaces, UTF-8 as it is, control characters, quote and backslash escaped,
// invalid UTF-8 replaced by U+FFFD.
std::string compact_json(const nlohmann::ordered_json& value);
std::string compact_json(const nlohmann::json& value);

// The same, indented by two spaces, arrays one element a line ("[]" when empty), no final
// line feed: for files a person may open.
std::string indented_json(const nlohmann::ordered_json& value);

// A JSON text read, with the order in which the keys of its top object, of that object's
// objects and of theirs were written: nlohmann's `json` keeps its keys sorted, and its
// `ordered_json` takes time in the square of an object's size to read, which a hostile text
// would exploit. An integer too big for 64 bits is kept as its digits (a string), not as an
// inexact double: generators' seeds may be that big. A key written twice holds its last value
// at its first place.
struct JsonDocument {
    nlohmann::json value;
    std::map<std::string, std::vector<std::string>, std::less<>> key_order;  // path -> keys

    // The keys of the object at `path` (the names leading to it from the top), in text order;
    // none for an object deeper than the third level.
    const std::vector<std::string>& keys(std::initializer_list<std::string_view> path) const;
};

// Nothing when `text` is not one JSON text. Read by simdjson, a tenth of the time nlohmann
// takes; what simdjson refuses (or reads other than nlohmann: numbers beyond 64 bits, "-0", a
// byte-order mark, nesting beyond 1024) is read by nlohmann, whose reading is the rule.
std::optional<JsonDocument> read_json_document(std::string_view text);

// The two readings on their own, for the tests and the fuzzer that compare them: nlohmann's,
// and simdjson's, nothing where simdjson refuses the text or would read it otherwise.
std::optional<JsonDocument> read_json_document_thoroughly(std::string_view text);
std::optional<JsonDocument> read_json_document_quickly(std::string_view text);

// Writes one JSON text into a string sized up front, for answers too big to build as a
// tree. The text is exactly what `compact_json` makes of the same value: nlohmann escapes
// every string that needs it. The caller writes a key before each member of an object and
// nests correctly; commas come by themselves.
class JsonWriter {
public:
    explicit JsonWriter(std::size_t expected_size) { text_.reserve(expected_size); }

    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& number(std::int64_t number);
    JsonWriter& null();

    // The text written, taken once at the end.
    std::string take() { return std::move(text_); }

    // Upper bound of the bytes a string adds besides its escapes: its quotes and a comma.
    static std::size_t size_of(std::string_view text) { return text.size() + 3; }

private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void separate();

    std::string text_;
    bool after_value_ = false;  // a comma is due before the next value or key
    bool after_key_ = false;
    nlohmann::json escaped_ = std::string();  // kept to reuse its storage
};

}  // namespace quorivane
