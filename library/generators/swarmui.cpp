// SwarmUI: one JSON object, {"sui_image_params": {...}, "sui_extra_data": {...}, ...}, in a
// PNG's "parameters" text or the EXIF UserComment of its JPEG and WebP pictures.
#include <optional>
#include <string>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

// Takes the first of the two texts whose JSON has an object under "sui_image_params"; that member
// alone marks the picture as this generator's.
std::optional<GenerationData> read_swarmui(const std::vector<PictureText>& texts) {
    const JsonDocument* document = nullptr;
    for (const char* keyword : {"parameters", "exif:UserComment"}) {
        const PictureText* text = find_text(texts, keyword);
        // Plain text under either keyword is passed over by its first character, without a parse.
        if (text == nullptr || !trim(text->text).starts_with('{')) continue;
        document = json_document(*text);
        const nlohmann::json* params =
            document ? member(&document->value, "sui_image_params") : nullptr;
        if (params != nullptr && params->is_object()) break;
        // Needed because a non-null `document` after the loop means a match; otherwise a rejected
        // last candidate would be read as one.
        document = nullptr;
    }
    if (!document) return std::nullopt;
    const nlohmann::json* p = member(&document->value, "sui_image_params");
    GenerationData info;
    if (const auto prompt = string_of(member(p, "prompt"))) info.prompt = prompt_text(*prompt);
    if (const auto prompt = string_of(member(p, "negativeprompt")))
        info.negative_prompt = prompt_text(*prompt);
    info.seed = digits_of(member(p, "seed"));
    info.model = string_of(member(p, "model"));
    info.sampler = string_of(member(p, "sampler"));
    info.steps = integer_of(member(p, "steps"));
    info.cfg_scale = number_of(member(p, "cfgscale"));
    // The parameters' settings, then the extra data's (date, times).
    for (const std::string_view part : {"sui_image_params", "sui_extra_data"})
        add_scalar_settings(*document, {part}, {"prompt", "negativeprompt"}, info.settings);
    return info;
}

}  // namespace

extern const GeneratorReader swarmui{"swarmui", read_swarmui};

}  // namespace quorivane::generators
