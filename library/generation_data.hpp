#pragma once
// The generation data image generators store in a picture's texts: A1111-style "parameters"
// text (a PNG chunk or the EXIF UserComment), a ComfyUI API graph ("prompt" chunk, or an EXIF
// text starting "prompt:"), NovelAI's Description/Software/Source/Comment texts (or the JSON
// envelope of them its WebP pictures keep in UserComment), and InvokeAI's
// "invokeai_metadata" JSON. Each generator's reader is a file of its own under generators/;
// this file only picks the reader.
//
// Texts marked unsound and JSON that does not parse are not read. Prompts are trimmed of
// white space at both ends; an empty one counts as missing. Of several ComfyUI samplers the
// one with the lowest id is read when all ids are numbers, else the first in the graph's
// text; texts merged into one conditioning come in the graph's order, one a line. Links are
// followed a bounded way, so a hostile graph costs time in proportion to its size.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/picture_texts.hpp"

namespace quorivane {

// Name and value pairs, in the order stored.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct GenerationData {
    // "automatic1111", "comfyui", "novelai", "invokeai", or nothing when no known
    // generator's data was found.
    std::optional<std::string> generator;
    std::optional<std::string> prompt;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> seed;  // decimal digits: seeds go beyond 2^53
    std::optional<std::string> model;
    std::optional<std::string> sampler;
    std::optional<std::int64_t> steps;
    std::optional<double> cfg_scale;
    TextPairs settings;  // every generation setting found, in the order stored
};

// The data of the first generator whose texts these are (NovelAI, InvokeAI, ComfyUI, A1111,
// in that order); all empty when none is.
GenerationData read_generation_data(const std::vector<PictureText>& texts);

}  // namespace quorivane
