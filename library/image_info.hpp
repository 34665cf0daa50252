#pragma once
// What a picture file says about itself without being decoded: its format, size in pixels
// and bytes, every text it carries, and the generation data (prompt, seed, model, ...) that
// image generators store in those texts.
//
// Only the file's header and metadata are read; image data is skipped by its length. Texts
// over 16 MiB are not read. A damaged text (bad length, bad CRC, bad compressed data, JSON
// that does not parse) is left out of the generation data, but its raw text stays in
// `chunks` where it can be read at all. Never throws; any input ends in a value or an error.
// The record `ImageInfo` and its JSON, `image_info_json`, are in image_info_record.hpp.
#include <expected>
#include <string>
#include <string_view>

#include "library/image_info_record.hpp"

namespace quorivane {

// Reads the picture at `path`. Errors: "The path must be absolute", "File does not exist",
// "Not a readable picture".
std::expected<ImageInfo, std::string> read_image_info(const std::string& path);

// The same for a whole file already in memory (`bytes` is then its length); the file errors
// cannot occur.
std::expected<ImageInfo, std::string> parse_image_info(std::string_view file);

}  // namespace quorivane
