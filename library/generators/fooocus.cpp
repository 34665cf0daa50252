// Fooocus in its own scheme: one JSON object of the settings (keys sorted) in a PNG's
// "parameters" text, told by a "fooocus_scheme" text or by its "metadata_scheme" member; its
// JPEG and WebP pictures keep it in the EXIF UserComment. A picture it saved in the A1111
// scheme holds A1111's text and is read as A1111's.
#include <optional>
#include <string>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"
#include "library/json.hpp"

namespace quorivane::generators {
namespace {

std::optional<GenerationData> read_fooocus(const std::vector<PictureText>& texts) {
    const PictureText* scheme = find_text(texts, "fooocus_scheme");
    if (scheme != nullptr && trim(scheme->text) != "fooocus") return std::nullopt;
    const JsonDocument* document = nullptr;
    for (const char* keyword : {"parameters", "exif:UserComment"}) {
        const PictureText* text = find_text(texts, keyword);
        if (text == nullptr || !trim(text->text).starts_with('{')) continue;
        document = json_document(*text);
        const bool fooocus = document && document->value.is_object() &&
                             (scheme != nullptr ||
                              string_of(member(&document->value, "metadata_scheme")) == "fooocus");
        if (fooocus) break;
        document = nullptr;
    }
    if (!document) return std::nullopt;
    const nlohmann::json* m = &document->value;
    GenerationData info;
    if (const auto prompt = string_of(member(m, "prompt"))) info.prompt = prompt_text(*prompt);
    if (const auto prompt = string_of(member(m, "negative_prompt")))
        info.negative_prompt = prompt_text(*prompt);
    info.seed = digits_of(member(m, "seed"));
    info.model = string_of(member(m, "base_model"));
    info.sampler = string_of(member(m, "sampler"));
    info.steps = integer_of(member(m, "steps"));
    info.cfg_scale = number_of(member(m, "guidance_scale"));
    add_scalar_settings(*document, {}, {"prompt", "negative_prompt"}, info.settings);
    return info;
}

}  // namespace

extern const GeneratorReader fooocus{"fooocus", read_fooocus};

}  // namespace quorivane::generators
