// AUTOMATIC1111's web UI and the many tools that write as it does: a "parameters" text of
// the prompt, an optional "Negative prompt:" and one line of settings, "Key: value, ...".
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

bool is_key_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_';
}
bool is_key_char(char c) { return is_key_start(c) || c == ' ' || c == '-' || c == '/'; }

// The length of the key starting at `at` up to its ':' (excluded), or 0 when none starts there.
std::size_t key_length(std::string_view line, std::size_t at) {
    constexpr std::size_t longest_key = 64;
    if (at >= line.size() || !is_key_start(line[at])) return 0;
    std::size_t end = at;
    while (end < line.size() && end - at <= longest_key && is_key_char(line[end])) ++end;
    if (end >= line.size() || line[end] != ':' || end - at > longest_key) return 0;
    return end - at;
}

// Where a plain value starting at `from` ends: at the next ", " followed by a key and ':'.
std::size_t plain_value_end(std::string_view line, std::size_t from) {
    for (std::size_t at = line.find(", ", from); at != std::string_view::npos;
         at = line.find(", ", at + 1)) {
        std::size_t key_at = at + 2;
        while (key_at < line.size() && line[key_at] == ' ') ++key_at;
        if (key_length(line, key_at) > 0) return at;
    }
    return line.size();
}

// The index of the '"' closing the JSON string that opens at `at`. Each character looked at
// costs one of `budget`; none left is no match, so a hostile line of many unclosed values
// takes time in proportion to its length, not to its square.
std::size_t closing_quote(std::string_view line, std::size_t at, std::size_t& budget) {
    for (std::size_t i = at + 1; i < line.size() && budget > 0; ++i, --budget) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

// The index of the bracket matching the '[' or '{' at `at`, strings inside skipped.
std::size_t closing_bracket(std::string_view line, std::size_t at, std::size_t& budget) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < line.size() && budget > 0; ++i, --budget) {
        const char c = line[i];
        if (c == '"') {
            i = closing_quote(line, i, budget);
            if (i == std::string_view::npos) return i;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// "Key: value, Key: value, ...": a value that is a JSON string is decoded, one starting with
// '[' or '{' runs to its matching bracket, any other runs to the next ", Key:".
std::optional<TextPairs> settings_line(std::string_view line) {
    TextPairs pairs;
    std::size_t i = 0, budget = 4 * line.size() + 4096;
    const auto skip_spaces = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    while (true) {
        skip_spaces();
        if (i >= line.size()) break;
        const std::size_t key_size = key_length(line, i);
        if (key_size == 0) return std::nullopt;
        std::string key(trim(line.substr(i, key_size)));
        i += key_size + 1;
        skip_spaces();
        std::size_t end = std::string_view::npos;
        if (i < line.size() && line[i] == '"')
            end = closing_quote(line, i, budget);
        else if (i < line.size() && (line[i] == '[' || line[i] == '{'))
            end = closing_bracket(line, i, budget);
        if (end != std::string_view::npos) {
            // Only a whole value: what follows must be the next pair or the end.
            std::size_t after = end + 1;
            while (after < line.size() && line[after] == ' ') ++after;
            if (after < line.size() && line[after] != ',') end = std::string_view::npos;
        }
        std::string value;
        if (end == std::string_view::npos) {
            end = plain_value_end(line, i);
            value = trim(line.substr(i, end - i));
            i = end;
        } else {
            const std::string_view raw = line.substr(i, end - i + 1);
            const auto decoded = raw.front() == '"' ? read_json_document(raw) : std::nullopt;
            const bool text = decoded && decoded->value.is_string();
            value = text ? decoded->value.get<std::string>() : std::string(raw);
            i = end + 1;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        skip_spaces();
        if (i < line.size() && line[i] == ',') ++i;
    }
    return pairs;
}

bool same_letters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The checkpoint of Civitai's resource list (pictures from its site name their model only
// there): "modelName modelVersionName" of the first entry of type "checkpoint".
std::optional<std::string> civitai_checkpoint(std::string_view resources) {
    const auto list = read_json_document(resources);
    if (!list || !list->value.is_array()) return std::nullopt;
    for (const nlohmann::json& entry : list->value) {
        if (string_of(member(&entry, "type")) != "checkpoint") continue;
        auto name = string_of(member(&entry, "modelName"));
        const auto version = string_of(member(&entry, "modelVersionName"));
        if (name && version && !version->empty()) *name += " " + *version;
        return name;
    }
    return std::nullopt;
}

// The prompt, then "Negative prompt:" and the negative prompt, then the settings' line.
std::optional<GenerationData> read_parameters(std::string_view text) {
    constexpr std::string_view negative_mark = "Negative prompt:";
    const std::string_view body = trim(text);
    if (body.starts_with('{') || body.starts_with('[')) return std::nullopt;  // other tools' JSON
    const std::size_t newline = body.rfind('\n');
    const std::size_t last_line = newline == std::string_view::npos ? 0 : newline + 1;
    auto settings = settings_line(trim(body.substr(last_line)));
    if (!settings || settings->size() < 3) return std::nullopt;

    GenerationData info;

    const std::string_view texts = body.substr(0, last_line);
    std::size_t negative = texts.starts_with(negative_mark) ? 0 : texts.find("\nNegative prompt:");
    if (negative == std::string_view::npos) {
        info.prompt = prompt_text(texts);
    } else {
        if (negative > 0) ++negative;
        info.prompt = prompt_text(texts.substr(0, negative));
        info.negative_prompt = prompt_text(texts.substr(negative + negative_mark.size()));
    }
    // The known keys in any letter case: other tools write "CFG Scale", "seed".
    const std::string* resources = nullptr;
    for (const auto& [key, value] : *settings) {
        if (same_letters(key, "Steps"))
            info.steps = integer_from(value);
        else if (same_letters(key, "Sampler"))
            info.sampler = value;
        else if (same_letters(key, "CFG scale"))
            info.cfg_scale = number_from(value);
        else if (same_letters(key, "Seed") && is_digits(value))
            info.seed = value;
        else if (same_letters(key, "Model"))
            info.model = value;
        else if (same_letters(key, "Civitai resources"))
            resources = &value;
    }
    if (!info.model && resources != nullptr) info.model = civitai_checkpoint(*resources);
    info.settings = std::move(*settings);
    return info;
}

// A PNG's "parameters" text, else a JPEG's or WebP's EXIF UserComment.
std::optional<GenerationData> read_a1111(const std::vector<PictureText>& texts) {
    for (const char* keyword : {"parameters", "exif:UserComment"}) {
        const PictureText* text = find_text(texts, keyword);
        if (auto data = text ? read_parameters(text->text) : std::nullopt) return data;
    }
    return std::nullopt;
}

}  // namespace

extern const GeneratorReader automatic1111{"automatic1111", read_a1111};

}  // namespace quorivane::generators
