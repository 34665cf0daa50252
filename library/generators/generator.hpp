#pragma once
// What a generator's reader is: a name and a function from a picture's texts to the
// generation data they hold. A reader recognises its generator's texts as it reads them
// (most of the telling is parsing them), and answers nothing for anyone else's. Each lives
// in a file of its own here; the table in library/generation_data.cpp lists them in the
// order tried.
#include <optional>
#include <string_view>

#include "library/generation_data.hpp"

namespace quorivane {

struct GeneratorReader {
    std::string_view name;  // what `GenerationData::generator` says of its pictures
    // The data, `generator` left empty (the name above goes there), or nothing when the
    // texts are not this generator's.
    std::optional<GenerationData> (*read)(const std::vector<PictureText>& texts);
};

}  // namespace quorivane
