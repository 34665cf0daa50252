// Fuzzes the picture reader (what parse_image_info runs): it must never crash or hang, and its
// answer must be one JSON object of valid UTF-8. The first byte picks what the rest is: 0 a whole
// file; 1 to 6 a text put into a sound PNG (right CRCs), so that the generators' readers see every
// mutation: the "parameters" text (A1111's, SwarmUI's or Fooocus's), a ComfyUI "prompt" graph, a
// NovelAI "Comment", InvokeAI metadata, InvokeAI 2.x's "sd-metadata" and "Dream". A ComfyUI
// graph is also read with a byte-order mark in front, which sends it to nlohmann: the same data.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "library/image_info_record.hpp"
#include "library/text.hpp"

namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string chunk(std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
}

std::string png_with_text(unsigned mode, std::string_view text) {
    const std::string nul(1, '\0');
    std::string texts;
    switch (mode) {
        case 1:
            texts = chunk("iTXt", "parameters" + nul + nul + nul + nul + nul + std::string(text));
            break;
        case 2:
            texts = chunk("tEXt", "prompt" + nul + std::string(text));
            break;
        case 3:
            texts = chunk("tEXt", "Software" + nul + "NovelAI") +
                    chunk("tEXt", "Comment" + nul + std::string(text));
            break;
        case 4:
            texts = chunk("iTXt",
                          "invokeai_metadata" + nul + nul + nul + nul + nul + std::string(text));
            break;
        case 5:
            texts = chunk("tEXt", "sd-metadata" + nul + std::string(text));
            break;
        default:
            texts = chunk("tEXt", "Dream" + nul + std::string(text));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(1) + be32(1) + std::string("\x08\x02\0\0\0", 5)) + texts +
           chunk("IEND", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned mode = data[0] % 7;
    const std::string file = mode == 0 ? std::string(rest) : png_with_text(mode, rest);
    quorivane::ByteSource source(file);
    const auto info = quorivane::picture_info(source);
    if (!info) return 0;
    const std::string json = quorivane::image_info_json(*info);
    if (!quorivane::is_valid_utf8(json)) std::abort();
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_object() || parsed.size() != 14) std::abort();
    if (info->seed && info->seed->find_first_not_of("0123456789") != std::string::npos)
        std::abort();
    // A ComfyUI graph is walked on simdjson's values, or on nlohmann's where simdjson refuses
    // the text, as it does one starting with a byte-order mark (which nlohmann skips): both
    // walks must read the same. The marked text goes into an iTXt (UTF-8), so the text must
    // be ASCII to be the same there as in the tEXt (Latin-1).
    const bool ascii = std::ranges::all_of(rest, [](char c) { return c > 0 && c < 0x80; });
    if (mode == 2 && ascii) {
        const std::string nul(1, '\0');
        const std::string marked_file =
            std::string("\x89PNG\r\n\x1a\n", 8) +
            chunk("IHDR", be32(1) + be32(1) + std::string("\x08\x02\0\0\0", 5)) +
            chunk("iTXt", "prompt" + nul + nul + nul + nul + nul + "\xEF\xBB\xBF" + std::string(rest)) +
            chunk("IEND", "");
        quorivane::ByteSource marked_source(marked_file);
        const auto marked = quorivane::picture_info(marked_source);
        if (!marked) std::abort();
        auto a = parsed, b = nlohmann::json::parse(quorivane::image_info_json(*marked));
        for (const char* differs : {"chunks", "bytes"}) {
            a.erase(differs);
            b.erase(differs);
        }
        if (a != b) std::abort();
    }
    return 0;
}
