#include "library/generation_data.hpp"

#include <array>

#include "library/generators/generator.hpp"

namespace quorivane {
namespace generators {

// Each defined in its own file beside generator.hpp.
extern const GeneratorReader novelai, invokeai, comfyui, automatic1111;

}  // namespace generators

namespace {

// In the order tried: a picture holding the texts of two generators reads as the first's.
// Adding a generator is its file and its name here and above.
constexpr std::array readers = {
    &generators::novelai,
    &generators::invokeai,
    &generators::comfyui,
    &generators::automatic1111,
};

}  // namespace

GenerationData read_generation_data(const std::vector<PictureText>& texts) {
    for (const GeneratorReader* reader : readers) {
        if (auto data = reader->read(texts)) {
            data->generator = std::string(reader->name);
            return std::move(*data);
        }
    }
    return {};
}

}  // namespace quorivane
