#pragma once
// The picture reader's record (`ImageInfo`), the JSON the page gets of it, and the reading
// itself over a `ByteSource`, without the file errors (`read_image_info` and
// `parse_image_info` in image_info.hpp add them). Kept apart from that header so that
// compilers without std::expected (the fuzzers' clang) can build and drive the reader.
#include <cstdint>
#include <optional>
#include <string>

#include "library/generation_data.hpp"
#include "library/picture_texts.hpp"

namespace quorivane {

// The file's facts and the generation data read from its texts.
struct ImageInfo : GenerationData {
    std::string format;  // "png", "jpeg", "webp", "gif"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    TextPairs chunks;  // every text of the file, [keyword, text], in file order (UTF-8)
};

// What a picture's bytes say; nothing when they are no picture of a known format or their
// header is damaged.
std::optional<ImageInfo> picture_info(ByteSource& source);

// The page's JSON object, keys in this order: format, width, height, bytes, generator,
// prompt, negativePrompt, seed, model, sampler, steps, cfgScale, settings, chunks; a missing
// value is null, pairs are two-element arrays. Compact, invalid UTF-8 replaced.
std::string image_info_json(const ImageInfo& info);

}  // namespace quorivane
