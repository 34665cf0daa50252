#pragma once
// The generation data image generators store in a picture's texts: A1111-style "parameters"
// text (a PNG chunk or the EXIF UserComment), a ComfyUI API graph ("prompt" chunk, or an EXIF
// text starting "prompt:"), NovelAI's Description/Software/Source/Comment texts (or the JSON
// envelope of them its WebP pictures keep in UserComment), and InvokeAI's
// "invokeai_metadata" JSON.
//
// Fills `generator`, `prompt`, `negative_prompt`, `seed`, `model`, `sampler`, `steps`,
// `cfg_scale` and `settings` of `info` from the first of these found (NovelAI, InvokeAI,
// ComfyUI, A1111, in that order), and leaves them empty when none is. Texts marked unsound
// and JSON that does not parse are not read. Prompts are trimmed of white space at both ends;
// an empty one counts as missing. Of several ComfyUI samplers the one with the lowest id is
// read when all ids are numbers, else the first in the graph's text; texts merged into one
// conditioning come in the graph's order, one a line. Links are followed a bounded way, so a
// hostile graph costs time in proportion to its size.
#include <vector>

#include "library/image_info_record.hpp"
#include "library/picture_texts.hpp"

namespace quorivane {

void read_generation_data(const std::vector<PictureText>& texts, ImageInfo& info);

}  // namespace quorivane
