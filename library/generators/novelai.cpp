// NovelAI: PNG texts "Software" (starting "NovelAI"), "Description" (the prompt), "Source"
// (the model) and "Comment", a JSON object of the settings and, mostly, the prompt again; its WebP
// pictures keep the same texts as one JSON object in the EXIF UserComment.
#include <optional>
#include <string>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

bool starts_novelai(const PictureText* software) {
    return software != nullptr && software->text.starts_with("NovelAI");
}

std::optional<GenerationData> read_novelai(const std::vector<PictureText>& all) {
    const std::vector<PictureText>* texts = &all;
    std::vector<PictureText> envelope_texts;
    if (!starts_novelai(find_text(all, "Software"))) {
        // WebP: the same texts as one JSON object in the UserComment.
        const PictureText* comment = find_text(all, "exif:UserComment");
        const JsonDocument* envelope = comment ? json_document(*comment) : nullptr;
        if (!envelope || !member(&envelope->value, "Comment")) return std::nullopt;
        for (const auto& [key, value] : envelope->value.items())
            if (value.is_string()) envelope_texts.push_back({key, value.get<std::string>()});
        texts = &envelope_texts;
        if (!starts_novelai(find_text(*texts, "Software"))) {
            const PictureText* inner = find_text(*texts, "Comment");
            const auto parameters = inner ? read_json_document(inner->text) : std::nullopt;
            if (!parameters || !member(&parameters->value, "uc")) return std::nullopt;
        }
    }
    GenerationData info;
    if (const PictureText* source = find_text(*texts, "Source")) info.model = source->text;
    // The prompt from the Comment's JSON, else the Description (which its WebP pictures pad
    // with NULs).
    const auto description = [&] {
        const PictureText* text = find_text(*texts, "Description");
        return text ? prompt_text(text->text) : std::nullopt;
    };
    const PictureText* comment = find_text(*texts, "Comment");
    const JsonDocument* parameters = comment ? json_document(*comment) : nullptr;
    if (!parameters || !parameters->value.is_object()) {
        info.prompt = description();
        return info;
    }
    const nlohmann::json* p = &parameters->value;
    if (const auto prompt = string_of(member(p, "prompt"))) info.prompt = prompt_text(*prompt);
    if (!info.prompt) info.prompt = description();
    auto negative = string_of(member(p, "uc"));
    if (!negative)
        negative =
            string_of(member(member(member(p, "v4_negative_prompt"), "caption"), "base_caption"));
    if (negative) info.negative_prompt = prompt_text(*negative);
    info.seed = digits_of(member(p, "seed"));
    info.steps = integer_of(member(p, "steps"));
    info.cfg_scale = number_of(member(p, "scale"));
    info.sampler = string_of(member(p, "sampler"));
    add_scalar_settings(*parameters, {}, {"prompt", "uc"}, info.settings);
    return info;
}

}  // namespace

extern const GeneratorReader novelai{"novelai", read_novelai};

}  // namespace quorivane::generators
