#include "library/json.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "library/json_quick.hpp"

namespace quorivane {
namespace {

bool is_whole_number_text(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Keeps the first of names written more than once.
void without_repeats(std::vector<std::string>& names) {
    // The names seen are views of those kept: a short name moved leaves its source empty, so
    // a view of the source would no longer match it.
    std::vector<std::string> unique;
    unique.reserve(names.size());
    std::unordered_set<std::string_view> seen;
    for (std::string& name : names) {
        if (seen.contains(name)) continue;
        unique.push_back(std::move(name));
        seen.insert(unique.back());
    }
    names = std::move(unique);
}

// Builds the document from nlohmann's reading events (its public SAX interface), noting the
// order of keys down to the third level.
class DocumentBuilder {
public:
    using json = nlohmann::json;

    explicit DocumentBuilder(JsonDocument& document) : document_(document) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        if (is_whole_number_text(text)) return put(text);  // beyond 64 bits: keep every digit
        return put(value);
    }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        note_open(false);
        containers_.push_back(put_container(json::object()));
        return true;
    }
    bool start_array(std::size_t) {
        note_open(true);
        containers_.push_back(put_container(json::array()));
        return true;
    }
    bool key(json::string_t& name) {
        if (!frames_.empty() && frames_.back().noted)
            document_.key_order[frames_.back().path].push_back(name);
        // The value's place, made now: a key written twice keeps its first place.
        member_ = &(*containers_.back())[name];
        last_key_ = std::move(name);
        return true;
    }
    bool end_object() {
        note_close();
        containers_.pop_back();
        return true;
    }
    bool end_array() {
        note_close();
        containers_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    struct Frame {
        std::string path;
        bool noted;
    };

    // Where the next value goes: the top, the member named by the last key, or the end of
    // the open array.
    json* place() {
        if (containers_.empty()) return &document_.value;
        json* container = containers_.back();
        if (container->is_array()) {
            container->push_back(nullptr);
            return &container->back();
        }
        return member_;
    }
    bool put(json value) {
        *place() = std::move(value);
        return true;
    }
    // Values inside a container are reached through pointers: an array's elements stay in
    // place while only its last element, the open one, grows.
    json* put_container(json empty) {
        json* at = place();
        *at = std::move(empty);
        return at;
    }

    void note_open(bool array) {
        if (frames_.empty()) {
            frames_.push_back({"", !array});
            return;
        }
        const Frame& parent = frames_.back();
        const bool noted = !array && parent.noted && frames_.size() < 3;
        frames_.push_back({noted ? parent.path + '\0' + last_key_ : std::string(), noted});
    }
    void note_close() {
        if (!frames_.back().noted) return frames_.pop_back();
        const auto found = document_.key_order.find(frames_.back().path);
        if (found != document_.key_order.end()) without_repeats(found->second);
        frames_.pop_back();
    }

    JsonDocument& document_;
    std::vector<json*> containers_;
    json* member_ = nullptr;
    std::vector<Frame> frames_;
    std::string last_key_;
};

// A simdjson document as the same value and key order that DocumentBuilder makes of the text.
struct SimdjsonConverter {
    using json = nlohmann::json;
    using type = simdjson::dom::element_type;

    JsonDocument& document;
    std::size_t depth = 0;

    // `path` names an object whose key order is noted (its keys are noted down to the third
    // level while every container above is an object); null for any other value.
    json value(simdjson::dom::element element, const std::string* path) {
        switch (element.type()) {
            case type::OBJECT: {
                json object = json::object();
                const simdjson::dom::object members(element);
                std::vector<std::string>* order = nullptr;
                if (path != nullptr && members.size() > 0) order = &document.key_order[*path];
                ++depth;
                for (const auto [key, member] : members) {
                    std::string name(key);
                    if (order != nullptr) order->push_back(name);
                    std::string inner;
                    const bool noted = order != nullptr && depth < 3 && member.is_object();
                    if (noted) inner = *path + '\0' + name;
                    // A key written twice: its last value, at its first place.
                    object[std::move(name)] = value(member, noted ? &inner : nullptr);
                }
                --depth;
                // Names written twice, here or in an object of the same path before.
                if (order != nullptr && order->size() != object.size()) without_repeats(*order);
                return object;
            }
            case type::ARRAY: {
                json array = json::array();
                ++depth;
                for (const simdjson::dom::element item : simdjson::dom::array(element))
                    array.push_back(value(item, nullptr));
                --depth;
                return array;
            }
            case type::STRING:
                return std::string(std::string_view(element));
            case type::INT64: {
                // nlohmann reads a number without sign as unsigned.
                const std::int64_t number(element);
                if (number >= 0) return static_cast<std::uint64_t>(number);
                return number;
            }
            case type::UINT64:
                return std::uint64_t(element);
            case type::DOUBLE:
                return double(element);
            case type::BOOL:
                return bool(element);
            case type::NULL_VALUE:
                break;
        }
        return nullptr;
    }
};

// Printable ASCII without quote or backslash. Eight bytes at a time: the scan's answer holds
// megabytes of asset URLs, and a byte at a time costs as much as the rest of the writing.
bool is_plain_ascii(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    // Whether a byte of `w` is below `n` (n <= 0x80), or is zero.
    const auto any_below = [](std::uint64_t w, std::uint64_t n) {
        return (w - ones * n) & ~w & highs;
    };
    const auto any_zero = [&](std::uint64_t w) { return any_below(w, 1); };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, 8);
        if ((w & highs) | any_below(w, 0x20) | any_zero(w ^ (ones * '"')) |
            any_zero(w ^ (ones * '\\')) | any_zero(w ^ (ones * 0x7F)))
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

std::string compact_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string indented_json(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const std::vector<std::string>& JsonDocument::keys(
    std::initializer_list<std::string_view> path) const {
    static const std::vector<std::string> none;
    std::string joined;
    for (const std::string_view name : path) (joined += '\0') += name;
    const auto found = key_order.find(joined);
    return found == key_order.end() ? none : found->second;
}

std::optional<JsonDocument> read_json_document(std::string_view text) {
    // A text that does not start as a JSON value does (after a byte-order mark and white
    // space) is none, told without a parser: most pictures' UserComment is a prompt that every
    // reader of JSON in a UserComment tries.
    std::string_view start = text;
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos ||
        std::string_view("{[\"-0123456789tfn").find(start[first]) == std::string_view::npos)
        return std::nullopt;
    if (auto document = read_json_document_quickly(text)) return document;
    return read_json_document_thoroughly(text);
}

std::optional<JsonDocument> read_json_document_thoroughly(std::string_view text) {
    JsonDocument document;
    DocumentBuilder builder(document);
    if (!nlohmann::json::sax_parse(text, &builder)) return std::nullopt;
    return document;
}

std::optional<simdjson::dom::element> QuickJson::read(std::string_view text) {
    // "-0" is an integer to nlohmann and to simdjson, but nlohmann keeps it signed, where a
    // document of simdjson no longer tells it from 0. A number follows white space, ':', ','
    // or '[' (a "-0" after anything else is inside a string, as in dates and ids); followed
    // by '.', 'e' or 'E' it is a float to both, by a digit no number.
    constexpr std::string_view before_number = " \t\r\n:,[";
    for (std::size_t at = text.find("-0"); at != std::string_view::npos;
         at = text.find("-0", at + 2)) {
        const char next = at + 2 < text.size() ? text[at + 2] : ' ';
        if ((at == 0 || before_number.find(text[at - 1]) != std::string_view::npos) &&
            !(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E')
            return std::nullopt;
    }
    // One parser and one padded copy of the text a thread, reused: their memory is kept, so
    // texts beyond a MiB get their own.
    constexpr std::size_t kept = std::size_t{1} << 20;
    thread_local simdjson::dom::parser kept_parser;
    thread_local std::string kept_copy;
    const bool small = text.size() <= kept;
    if (!small && !own_parser_) own_parser_ = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::parser& parser = small ? kept_parser : *own_parser_;
    std::string& copy = small ? kept_copy : own_copy_;
    copy.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(copy.data(), text.data(), text.size());
    simdjson::dom::element root;
    if (parser.parse(copy.data(), text.size(), false).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return root;
}

std::optional<JsonDocument> read_json_document_quickly(std::string_view text) {
    QuickJson reading;
    const auto root = reading.read(text);
    if (!root) return std::nullopt;
    JsonDocument document;
    const std::string top;
    document.value = SimdjsonConverter{document}.value(
        *root, root->type() == simdjson::dom::element_type::OBJECT ? &top : nullptr);
    return document;
}

JsonWriter& JsonWriter::open(char bracket) {
    separate();
    text_ += bracket;
    after_value_ = false;
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    text_ += bracket;
    after_value_ = true;
    return *this;
}

void JsonWriter::separate() {
    if (after_key_)
        after_key_ = false;
    else if (after_value_)
        text_ += ',';
}

JsonWriter& JsonWriter::key(std::string_view name) {
    string(name);
    text_ += ':';
    after_key_ = true;
    after_value_ = false;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    after_value_ = true;
    // Printable ASCII without quote or backslash stands in a JSON string as it is; the
    // answers are mostly such (asset URLs are percent-encoded), and copying them spares
    // nlohmann's UTF-8 decoding of every byte.
    if (is_plain_ascii(text)) {
        text_ += '"';
        text_ += text;
        text_ += '"';
        return *this;
    }
    escaped_.get_ref<std::string&>().assign(text);
    text_ += escaped_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return *this;
}

JsonWriter& JsonWriter::number(std::int64_t number) {
    separate();
    after_value_ = true;
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    after_value_ = true;
    text_ += "null";
    return *this;
}

}  // namespace quorivane
