#include "library/generation_data.hpp"

#include <array>
#include <string_view>

#include "library/generators/generator.hpp"
#include "library/generators/reading.hpp"

namespace quorivane {
namespace generators {

// Each defined in its own file beside generator.hpp.
extern const GeneratorReader novelai, invokeai, swarmui, fooocus, comfyui, automatic1111;

}  // namespace generators

namespace {

// In the order tried: a picture holding the texts of two generators reads as the first's.
// SwarmUI and Fooocus keep JSON in the "parameters" text A1111 uses, so they come before it.
// Adding a generator is its file and its name here and above.
constexpr std::array readers = {
    &generators::novelai, &generators::invokeai, &generators::swarmui,
    &generators::fooocus, &generators::comfyui,  &generators::automatic1111,
};

// Control characters, tab and line feed excepted: padding some writers leave around a text
// (NovelAI's WebP starts its Description with NULs).
bool is_padding(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n') || u == 0x7F;
}
bool is_prompt_padding(char c) { return is_padding(c) || c == ' ' || c == '\t' || c == '\n'; }

std::string_view strip(std::string_view text, bool (*padding)(char)) {
    while (!text.empty() && padding(text.front())) text.remove_prefix(1);
    while (!text.empty() && padding(text.back())) text.remove_suffix(1);
    return text;
}

void strip(std::string& text, bool (*padding)(char) = is_padding) {
    const std::string_view kept = strip(std::string_view(text), padding);
    if (kept.size() != text.size()) text = std::string(kept);
}

// A value left empty is none.
void strip(std::optional<std::string>& value, bool (*padding)(char)) {
    if (!value) return;
    strip(*value, padding);
    if (value->empty()) value.reset();
}

// The one rule every reader's values pass through. Prompts also lose white space at their
// ends.
void strip_padding(GenerationData& data) {
    strip(data.prompt, is_prompt_padding);
    strip(data.negative_prompt, is_prompt_padding);
    for (std::optional<std::string>* value : {&data.seed, &data.model, &data.sampler})
        strip(*value, is_padding);
    for (auto& [key, value] : data.settings) strip(value);
}

}  // namespace

GenerationData read_generation_data(const std::vector<PictureText>& texts) {
    generators::PictureJson json(texts);
    for (const GeneratorReader* reader : readers) {
        if (auto data = reader->read(texts)) {
            data->generator = std::string(reader->name);
            strip_padding(*data);
            return std::move(*data);
        }
    }
    return {};
}

}  // namespace quorivane
