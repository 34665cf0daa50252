#pragma once
// The generation data image generators store in a picture's texts: A1111-style "parameters"
// text (a PNG chunk or the EXIF UserComment), a ComfyUI API graph ("prompt" chunk, an EXIF
// text starting "prompt:", or the UserComment holding it as JSON), NovelAI's
// Description/Software/Source/Comment texts (or the JSON envelope of them its WebP pictures
// keep in UserComment), InvokeAI's "invokeai_metadata" JSON (2.x: "sd-metadata" or "Dream"),
// SwarmUI's and Fooocus's JSON ("parameters" or the UserComment). Each generator's reader is a
// file of its own under generators/; this file picks the reader and tidies what it read.
//
// Texts marked unsound and JSON that does not parse are not read. Every text value loses the
// control characters (tab and line feed excepted) at both ends; prompts also white space. An
// empty value counts as missing. Of several ComfyUI samplers the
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
    // "automatic1111", "comfyui", "novelai", "invokeai", "swarmui", "fooocus", or nothing
    // when no known generator's data was found.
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

// The data of the first generator whose texts these are (NovelAI, InvokeAI, SwarmUI, Fooocus,
// ComfyUI, A1111, in that order); all empty when none is.
GenerationData read_generation_data(const std::vector<PictureText>& texts);

}  // namespace quorivane
