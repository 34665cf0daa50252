/*
 * Turns loosely typed text and JSON values into the optional strings, integers and doubles that
 * the readers store, so a missing or malformed value becomes nullopt and not an error. The `*_of`
 * functions take the pointer `member` returns, null included, so a chain of lookups may fail at
 * any step and still be passed on. Parsing goes through `json_document`, which uses the thread's
 * innermost PictureJson as its cache when one is alive.
 */
#include "library/generators/reading.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "library/json.hpp"

namespace quorivane::generators {

std::optional<std::string> prompt_text(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

const PictureText* find_text(const std::vector<PictureText>& texts, std::string_view keyword) {
    const auto found = std::ranges::find_if(
        texts, [&](const PictureText& t) { return t.sound && t.keyword == keyword; });
    return found == texts.end() ? nullptr : &*found;
}

namespace {
thread_local PictureJson* current_picture = nullptr;
}  // namespace

// Keeps a reference to `texts` and sizes the slots once, so the vector must outlive this object
// and must not grow or reallocate meanwhile. The previous current object is remembered and put
// back by the destructor, so nested ones must end in reverse order.
PictureJson::PictureJson(const std::vector<PictureText>& texts)
    : texts_(texts), read_(texts.size()), outer_(current_picture) {
    current_picture = this;
}

PictureJson::~PictureJson() { current_picture = outer_; }

const JsonDocument* PictureJson::document(const PictureText& text) {
    std::optional<JsonDocument>* slot = nullptr;
    // A text belongs to the picture by its address, not its content: a copy of one lands in
    // `others_` and is parsed again at each call.
    if (!texts_.empty() && &text >= texts_.data() && &text < texts_.data() + texts_.size()) {
        auto& place = read_[static_cast<std::size_t>(&text - texts_.data())];
        // The outer optional tells whether the text was tried, the inner whether it parsed, so a
        // text that is not JSON is also tried just once.
        if (!place) place.emplace(read_json_document(text.text));
        slot = &*place;
    } else {
        // A deque leaves its elements in place when it grows at the end, so document pointers
        // handed out earlier stay valid.
        slot = &others_.emplace_back(read_json_document(text.text));
    }
    return *slot ? &**slot : nullptr;
}

const JsonDocument* json_document(const PictureText& text) {
    if (current_picture != nullptr) return current_picture->document(text);
    thread_local std::optional<JsonDocument> last;
    last = read_json_document(text.text);
    return last ? &*last : nullptr;
}

std::optional<std::int64_t> integer_from(std::string_view text) {
    text = trim(text);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Parsing stops at the first character that does not fit, so the end must be reached: "20"
    // gives 20, while "20.5" stops at the point and gives nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

std::optional<double> number_from(std::string_view text) {
    text = trim(text);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars also accepts "inf" and "nan", hence the finite check.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<std::string> digits_of(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::to_string(value->get<std::int64_t>());
    if (value->is_string() && is_digits(value->get_ref<const std::string&>()))
        return value->get<std::string>();
    return std::nullopt;
}

std::optional<std::int64_t> integer_of(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    // is_number_integer is true for unsigned values as well; they are left to the next test, which
    // refuses those above INT64_MAX.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_float()) {  // 20.0
        const double number = value->get<double>();
        // The bound lies below 2^63 (about 9.22e18), so the cast cannot overflow; NaN fails the
        // comparisons.
        if (number >= 0 && number < 9.0e18 && number == std::floor(number))
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value->is_string()) return integer_from(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> number_of(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return number_from(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::string scalar_text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return compact_json(value);
}

void add_scalar_settings(const JsonDocument& document, std::initializer_list<std::string_view> path,
                         std::initializer_list<std::string_view> except, TextPairs& settings) {
    const nlohmann::json* object = &document.value;
    for (const std::string_view name : path) object = member(object, name);
    // nlohmann::json sorts an object's members by key, so the written order has to come from the
    // document's own key list.
    for (const std::string& key : document.keys(path)) {
        const nlohmann::json* value = member(object, key);
        if (value == nullptr || !is_scalar(*value)) continue;
        if (std::find(except.begin(), except.end(), key) != except.end()) continue;
        settings.emplace_back(key, scalar_text(*value));
    }
}

}  // namespace quorivane::generators
