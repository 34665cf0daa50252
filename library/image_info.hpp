#pragma once
// What a picture file says about itself without being decoded: its format, size in pixels
// and bytes, every text it carries, and the generation data (prompt, seed, model, ...) that
// image generators store in those texts.
//
// Only the file's header and metadata are read; image data is skipped by its length. Texts
// over 16 MiB are not read. A damaged text (bad length, bad CRC, bad compressed data, JSON
// that does not parse) is left out of the generation data, but its raw text stays in
// `chunks` where it can be read at all. Never throws; any input ends in a value or an error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorivane {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct ImageInfo {
    std::string format;  // "png", "jpeg", "webp", "gif"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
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
    TextPairs chunks;    // every text of the file, [keyword, text], in file order (UTF-8)
};

// Reads the picture at `path`. Errors: "The path must be absolute", "File does not exist",
// "Not a readable picture".
std::expected<ImageInfo, std::string> read_image_info(const std::string& path);

// The same for a whole file already in memory (`bytes` is then its length); the file errors
// cannot occur.
std::expected<ImageInfo, std::string> parse_image_info(std::string_view file);

// The page's JSON object, keys in this order: format, width, height, bytes, generator,
// prompt, negativePrompt, seed, model, sampler, steps, cfgScale, settings, chunks; a missing
// value is null, pairs are two-element arrays. Compact, invalid UTF-8 replaced.
std::string image_info_json(const ImageInfo& info);

}  // namespace quorivane
