// InvokeAI: one JSON object of the data, the PNG text "invokeai_metadata". Its 2.x versions
// wrote instead "sd-metadata", a JSON object of the model and, under "image", the settings,
// and "Dream", the same as a command line: the quoted prompt, then "-s 50 -S 42 -W 512 -H 512
// -C 7.5 -A k_lms". Their prompt holds the negative prompt in square brackets.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

std::optional<GenerationData> read_metadata(const PictureText& text) {
    const auto metadata = read_json_document(text.text);
    if (!metadata || !metadata->value.is_object()) return std::nullopt;
    const nlohmann::json* m = &metadata->value;
    GenerationData info;
    if (const auto prompt = string_of(member(m, "positive_prompt")))
        info.prompt = prompt_text(*prompt);
    if (const auto prompt = string_of(member(m, "negative_prompt")))
        info.negative_prompt = prompt_text(*prompt);
    info.seed = digits_of(member(m, "seed"));
    info.steps = integer_of(member(m, "steps"));
    info.cfg_scale = number_of(member(m, "cfg_scale"));
    info.sampler = string_of(member(m, "scheduler"));
    const nlohmann::json* model = member(m, "model");
    info.model = string_of(member(model, "name"));
    if (!info.model) info.model = string_of(member(model, "model_name"));  // older versions
    if (!info.model) info.model = string_of(model);
    for (const std::string& key : metadata->keys({})) {
        const nlohmann::json& value = *member(m, key);
        if (key == "positive_prompt" || key == "negative_prompt") continue;
        if (is_scalar(value))
            info.settings.emplace_back(key, scalar_text(value));
        else if (key == "model" && info.model)
            info.settings.emplace_back(key, *info.model);
    }
    return info;
}

// ---- 2.x ----

// The prompt without its bracketed groups, and their texts joined by ", " (the negative
// prompt). A '[' without its ']' stays in the prompt.
std::pair<std::optional<std::string>, std::optional<std::string>> split_negative(
    std::string_view text) {
    std::string prompt, negative;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('[', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
        if (close == std::string_view::npos) {
            prompt += text.substr(at);
            break;
        }
        std::string_view before = text.substr(at, open - at);
        // One space where the group stood between two words.
        if (before.ends_with(' ') && close + 1 < text.size() && text[close + 1] == ' ')
            before.remove_suffix(1);
        prompt += before;
        const std::string_view part = trim(text.substr(open + 1, close - open - 1));
        if (!part.empty()) {
            if (!negative.empty()) negative += ", ";
            negative += part;
        }
        at = close + 1;
    }
    return {prompt_text(prompt), prompt_text(negative)};
}

// The prompt of "sd-metadata": a text, or a list of {prompt, weight} (joined by ", ").
std::optional<std::string> image_prompt(const nlohmann::json* prompt) {
    if (auto text = string_of(prompt)) return text;
    if (prompt == nullptr || !prompt->is_array()) return std::nullopt;
    std::optional<std::string> joined;
    for (const nlohmann::json& part : *prompt) {
        const auto text = string_of(member(&part, "prompt"));
        if (!text) continue;
        joined = joined ? *joined + ", " + *text : *text;
    }
    return joined;
}

std::optional<GenerationData> read_sd_metadata(const PictureText& text) {
    const auto metadata = read_json_document(text.text);
    const nlohmann::json* m = metadata ? &metadata->value : nullptr;
    const nlohmann::json* image = member(m, "image");
    if (image == nullptr || !image->is_object()) return std::nullopt;
    GenerationData info;
    if (const auto prompt = image_prompt(member(image, "prompt")))
        std::tie(info.prompt, info.negative_prompt) = split_negative(*prompt);
    info.model = string_of(member(m, "model_weights"));
    info.seed = digits_of(member(image, "seed"));
    info.steps = integer_of(member(image, "steps"));
    info.cfg_scale = number_of(member(image, "cfg_scale"));
    info.sampler = string_of(member(image, "sampler"));
    // The model's and the application's, then the image's.
    add_scalar_settings(*metadata, {}, {}, info.settings);
    add_scalar_settings(*metadata, {"image"}, {"prompt"}, info.settings);
    return info;
}

// "Dream": the prompt in double quotes (a quote inside escaped by a backslash), then
// switches and their values separated by spaces.
std::optional<GenerationData> read_dream(const PictureText& text) {
    const std::string_view line = trim(text.text);
    if (!line.starts_with('"')) return std::nullopt;
    std::string prompt;
    std::size_t at = 1;
    for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        prompt += line[at];
    }
    if (at >= line.size()) return std::nullopt;
    GenerationData info;
    std::tie(info.prompt, info.negative_prompt) = split_negative(prompt);
    static constexpr std::pair<std::string_view, std::string_view> switches[] = {
        {"-s", "steps"},  {"-S", "seed"},      {"-W", "width"},
        {"-H", "height"}, {"-C", "cfg_scale"}, {"-A", "sampler"},
    };
    std::vector<std::string_view> words;
    for (std::size_t from = at + 1; from < line.size();) {
        const std::size_t end = std::min(line.find(' ', from), line.size());
        if (end > from) words.push_back(line.substr(from, end - from));
        from = end + 1;
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        for (const auto& [flag, name] : switches) {
            if (words[i] != flag) continue;
            const std::string_view value = words[++i];
            if (name == "steps") info.steps = integer_from(value);
            if (name == "seed" && is_digits(value)) info.seed = std::string(value);
            if (name == "cfg_scale") info.cfg_scale = number_from(value);
            if (name == "sampler") info.sampler = std::string(value);
            info.settings.emplace_back(name, value);
            break;
        }
    }
    return info;
}

std::optional<GenerationData> read_invokeai(const std::vector<PictureText>& texts) {
    if (const PictureText* text = find_text(texts, "invokeai_metadata"))
        return read_metadata(*text);
    if (const PictureText* text = find_text(texts, "sd-metadata"))
        if (auto info = read_sd_metadata(*text)) return info;
    if (const PictureText* text = find_text(texts, "Dream")) return read_dream(*text);
    return std::nullopt;
}

}  // namespace

extern const GeneratorReader invokeai{"invokeai", read_invokeai};

}  // namespace quorivane::generators
