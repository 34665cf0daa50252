// InvokeAI: one JSON object of the data, the PNG text "invokeai_metadata".
#include <optional>
#include <string>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

std::optional<GenerationData> read_invokeai(const std::vector<PictureText>& texts) {
    const PictureText* text = find_text(texts, "invokeai_metadata");
    const auto metadata = text ? read_json_document(text->text) : std::nullopt;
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

}  // namespace

extern const GeneratorReader invokeai{"invokeai", read_invokeai};

}  // namespace quorivane::generators
