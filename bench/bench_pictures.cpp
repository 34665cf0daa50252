/*
 * Builds sample pictures in memory byte by byte and lays them out on disk for the picture
 * benchmarks. Text builders turn a seed into the metadata of one generator, and the PNG and JPEG
 * writers wrap that metadata around synthetic pixels made from a seed as well, so the same seeds
 * give the same texts and pixels on every run. The public entry point first compares a stamp file
 * with the set it was asked for, and only when they differ does it empty the folder, write the
 * distinct files and link the requested number of names to them. The other public functions warm
 * the page cache, read the command line and take a median. Helpers that cannot go on end the
 * process instead of returning an error, so their callers check nothing.
 */
#include "bench/bench_pictures.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>

namespace quorivane::bench {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Raised whenever what is written changes, so that sets written before are written anew.
constexpr std::string_view set_version = "6";

// Does not return, so a caller can use its result straight after the check that leads here. Only
// for a program that may simply stop: nothing above on the stack is unwound.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench pictures: %s\n", what.c_str());
    std::exit(1);
}

// PNG stores its lengths, sizes and checksums with the high byte first, whatever the machine's own
// order: 1024 becomes 00 00 04 00.
void put_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Shifts instead of copying memory, so the result does not depend on the byte order of the
// machine. 0x8769 is written as 87 69 big-endian and as 69 87 little-endian.
void put_u16(std::string& out, std::uint16_t value, bool big_endian) {
    if (big_endian) {
        out += static_cast<char>(value >> 8);
        out += static_cast<char>(value & 0xff);
    } else {
        out += static_cast<char>(value & 0xff);
        out += static_cast<char>(value >> 8);
    }
}

// The order of the two halves has to follow the byte order as well as the bytes inside each half:
// 0x12345678 is 12 34 56 78 big-endian and 78 56 34 12 little-endian.
void put_u32(std::string& out, std::uint32_t value, bool big_endian) {
    if (big_endian) {
        put_u16(out, static_cast<std::uint16_t>(value >> 16), true);
        put_u16(out, static_cast<std::uint16_t>(value & 0xffff), true);
    } else {
        put_u16(out, static_cast<std::uint16_t>(value & 0xffff), false);
        put_u16(out, static_cast<std::uint16_t>(value >> 16), false);
    }
}

// Gives a complete zlib stream (header, data, checksum), which is the form both IDAT and zTXt
// need, not bare deflate data.
std::string deflate(std::string_view data) {
    // The worst-case size for this input, so compress2 cannot run out of room. It reads `size` as
    // the capacity and overwrites it with the length really used, which the resize below relies
    // on.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  6) != Z_OK)
        fail("zlib could not compress");
    out.resize(size);
    return out;
}

// Appends one chunk: length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, hence the joined `body`. An empty `data` is valid and gives a 12-byte
// chunk, as IEND needs.
void png_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put_u32_be(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                              static_cast<uInt>(body.size()))));
}

// The keyword ends at the first NUL, so it must not contain one itself. What follows the NUL
// differs between the chunk kinds and is put together by text_chunk.
std::string keyed(std::string_view keyword, std::string_view text) {
    std::string data(keyword);
    data += '\0';
    data += text;
    return data;
}

// A text chunk as generators write them.
struct Text {
    // Selects the PNG chunk type, and with it how `value` is stored: as it is, deflated, or as it
    // is behind the longer iTXt header.
    enum Kind { text, ztext, itext } kind;
    std::string keyword;
    std::string value;
};

// `value` is always given as plain text; compression and the extra header bytes are added here.
void text_chunk(std::string& out, const Text& text) {
    switch (text.kind) {
        case Text::text:
            png_chunk(out, "tEXt", keyed(text.keyword, text.value));
            break;
        case Text::ztext:
            // The byte after the keyword's NUL is the compression method, 0 for deflate, and the
            // zlib stream follows directly.
            png_chunk(out, "zTXt", keyed(text.keyword, std::string(1, '\0') + deflate(text.value)));
            break;
        case Text::itext:  // not compressed, no language, no translated keyword
            // Four bytes follow the keyword's NUL: compression flag 0, method 0, then the
            // terminators of an empty language tag and an empty translated keyword. The explicit
            // length 4 is needed because a string made from the bare literal would end at its
            // first NUL.
            png_chunk(out, "iTXt", keyed(text.keyword, std::string("\0\0\0\0", 4) + text.value));
            break;
    }
}

// RGB pixels: a gradient with two bits of noise, which deflates to some hundred KiB at 1024
// pixels a side and gives JPEG some detail.
std::string pixels(int width, int height, unsigned seed) {
    // Widened before multiplying, so that the product is computed in size_t and not in int.
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Only
            // the top byte is used, as the low bits of such a generator repeat after short
            // periods.
            state = state * 1664525u + 1013904223u;
            const unsigned noise = state >> 24;
            // The mask clears the two low bits and the noise fills them, so the gradient stays
            // visible. At width 1024 and x = 512 the gradient is 127, masked to 124, and the
            // stored value lies between 124 and 127. Each channel takes its own two bits of the
            // noise byte.
            rgb[at++] = static_cast<char>(((x * 255 / width) & 0xfc) | (noise & 3));
            rgb[at++] = static_cast<char>(((y * 255 / height) & 0xfc) | ((noise >> 2) & 3));
            rgb[at++] = static_cast<char>((((x + y) * 127 / (width + height) + 64) & 0xfc) |
                                          ((noise >> 4) & 3));
        }
    }
    return rgb;
}

// A PNG with `before` texts ahead of the image data and `after` texts behind it.
std::string png(int width, int height, unsigned seed, const std::vector<Text>& before,
                const std::vector<Text>& after = {}) {
    // The PNG signature. Its length is passed explicitly, as for the other binary literals here.
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32_be(header, static_cast<std::uint32_t>(width));
    put_u32_be(header, static_cast<std::uint32_t>(height));
    // With the two sizes before them these five bytes make up the 13 bytes of IHDR.
    header += std::string("\x08\x02\0\0\0", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    png_chunk(out, "IHDR", header);
    for (const auto& text : before) text_chunk(out, text);
    const std::string rgb = pixels(width, height, seed);
    std::string rows;
    rows.reserve(rgb.size() + static_cast<std::size_t>(height));
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        // Every PNG row starts with a filter type; 0 means the row is stored unfiltered. A
        // 1024-pixel row therefore takes 1 + 3072 bytes before compression.
        rows += '\0';
        rows.append(rgb, static_cast<std::size_t>(y) * stride, stride);
    }
    // In IDAT chunks of 64 KiB, as Pillow (which the generators save with) writes them.
    const std::string data = deflate(rows);
    // The split is by bytes of the one zlib stream, not by rows: a reader has to join the IDAT
    // chunks before inflating. The last chunk is shorter, because substr stops at the end of the
    // data.
    for (std::size_t at = 0; at < data.size(); at += 65536)
        png_chunk(out, "IDAT", std::string_view(data).substr(at, 65536));
    // These lie beyond the image data, so a reader that stops at the first IDAT does not see them.
    for (const auto& text : after) text_chunk(out, text);
    png_chunk(out, "IEND", "");
    return out;
}

// An EXIF block (for APP1) holding one UserComment: "UNICODE\0" and the text in UTF-16 of the
// given byte order, inside a TIFF structure of the other or the same order.
std::string exif_user_comment(std::string_view text, bool tiff_big_endian, bool utf16_big_endian) {
    // Receives the number of UTF-16 code units without the terminator. A character outside the
    // basic plane counts as two.
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr,
                                       &units, nullptr);
    if (utf16 == nullptr) fail("text is not UTF-8");
    std::string comment("UNICODE\0", 8);
    // No byte order mark is written, so the order of the text is not stated anywhere in the block.
    // It can differ from the order of the TIFF structure around it.
    for (glong i = 0; i < units; ++i) put_u16(comment, utf16[i], utf16_big_endian);
    g_free(utf16);

    // Governs every number of the TIFF structure; the text keeps the order it was given above.
    const bool be = tiff_big_endian;
    std::string tiff = be ? std::string("MM\0\x2a", 4) : std::string("II\x2a\0", 4);
    // This and the other offsets count from the first byte of the TIFF header, not from the "Exif"
    // prefix put in front at the end. Adding an entry or changing the order of the fields moves
    // both 26 and 44.
    put_u32(tiff, 8, be);  // IFD0 right after the header
    // IFD0: one entry, the pointer to the EXIF IFD (at 8 + 2 + 12 + 4 = 26).
    put_u16(tiff, 1, be);
    put_u16(tiff, 0x8769, be);
    put_u16(tiff, 4, be);  // LONG
    put_u32(tiff, 1, be);
    put_u32(tiff, 26, be);
    // Offset 0 says that no further IFD follows. These four bytes are part of the sizes added up
    // above.
    put_u32(tiff, 0, be);
    // EXIF IFD: one entry, UserComment (UNDEFINED), its bytes after the IFD (at 26 + 18 = 44).
    put_u16(tiff, 1, be);
    put_u16(tiff, 0x9286, be);
    put_u16(tiff, 7, be);
    // For UNDEFINED data the count is in bytes and includes the 8-byte character code: 100 ASCII
    // characters give 8 + 200 = 208.
    put_u32(tiff, static_cast<std::uint32_t>(comment.size()), be);
    put_u32(tiff, 44, be);
    put_u32(tiff, 0, be);
    tiff += comment;
    // The six-byte marker that tells an EXIF APP1 segment from other uses of APP1.
    return std::string("Exif\0\0", 6) + tiff;
}

// A JPEG (quality 90, by libvips) with `exif` as an APP1 segment right after its start.
std::string jpeg(int width, int height, unsigned seed, std::string_view exif) {
    // May run once per picture: libvips allows repeated initialisation.
    if (VIPS_INIT("quorivane-bench") != 0) fail("libvips could not start");
    const std::string rgb = pixels(width, height, seed);
    // libvips does not copy these pixels, so `rgb` has to outlive the image, which is released
    // only after the save.
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    if (image == nullptr ||
        vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, "strip", TRUE, nullptr) != 0)
        fail(std::string("libvips could not write a JPEG: ") + vips_error_buffer());
    g_object_unref(image);
    // A view into the buffer libvips allocated; everything needed from it is copied into `out`
    // before g_free.
    const std::string_view encoded(static_cast<const char*>(buffer), length);
    std::string out(encoded.substr(0, 2));  // SOI
    out += "\xff\xe1";
    // The segment length includes its own two bytes but not the FF E1 marker, and is big-endian in
    // every JPEG, whatever order the EXIF block uses. A block of 258 bytes gives 260. Being 16
    // bits wide, it limits `exif` to 65533 bytes, and UTF-16 doubles the size of Latin text.
    put_u16(out, static_cast<std::uint16_t>(exif.size() + 2), true);
    out += exif;
    out += encoded.substr(2);
    g_free(buffer);
    return out;
}

// Prompts of the length people write, varied by `seed`.
std::string prompt(unsigned seed, bool non_latin = false) {
    static constexpr std::string_view words[] = {
        "masterpiece", "best quality", "(detailed face:1.2)", "portrait of a young woman",
        "red hair", "freckles", "green eyes", "looking at viewer", "soft light",
        "cinematic lighting", "depth of field", "bokeh", "city street at night", "neon signs",
        "rain", "reflections", "leather jacket", "<lora:add_detail:0.6>", "highly detailed",
        "sharp focus", "film grain", "35mm photograph", "(smile:0.8)", "upper body"};
    std::string out;
    std::uint32_t state = seed + 7;
    for (int i = 0; i < 90; ++i) {
        state = state * 1664525u + 1013904223u;
        if (!out.empty()) out += ", ";
        // Uses the upper half of the state, because the low bits of this generator have short
        // periods and would make the phrases cycle.
        out += words[(state >> 16) % std::size(words)];
    }
    if (non_latin) out += ", 赤い髪の少女, 夜の街, ネオン";
    return out;
}

// The seed at the end is what keeps the negative prompts of different pictures apart.
std::string negative(unsigned seed) {
    return "(worst quality, low quality:1.4), blurry, deformed hands, extra fingers, watermark, "
           "signature, text, jpeg artifacts, lowres, bad anatomy, cropped, variant " +
           std::to_string(seed);
}

// Three parts, each starting on a new line: the prompt, the negative prompt, and the settings as a
// comma-separated list. The ADetailer prompt and the Lora hashes are quoted, so a reader cannot
// split the settings at every comma or colon. The seed is beyond 32 bits: `seed` 7 gives
// 1234567890130.
std::string a1111(unsigned seed, int width, int height, bool non_latin = false) {
    std::ostringstream out;
    out << prompt(seed, non_latin) << "\nNegative prompt: " << negative(seed)
        << "\nSteps: 30, Sampler: DPM++ 2M Karras, CFG scale: 7, Seed: " << 1'234'567'890'123ULL + seed
        << ", Size: " << width << 'x' << height
        << ", Model hash: 31e35c80fc, Model: sd_xl_base_1.0, VAE hash: 235745af8d, VAE: "
           "sdxl_vae.safetensors, Denoising strength: 0.35, Clip skip: 2, ADetailer model: "
           "face_yolov8n.pt, ADetailer prompt: \"detailed face, green eyes\", ADetailer "
           "confidence: 0.3, Hires upscale: 1.5, Hires steps: 15, Hires upscaler: "
           "4x-UltraSharp, Lora hashes: \"add_detail: 7c6bad76eb54\", Version: v1.9.4";
    return out.str();
}

// An input of ComfyUI's API graph fed by output `slot` of node `id`.
json comfy_link(std::string_view id, int slot) { return json::array({id, slot}); }

// ComfyUI's API graph and the editor's graph for one text-to-image run.
std::pair<std::string, std::string> comfyui(unsigned seed) {
    // The keys are node ids, and the links refer to them: both prompts are plain text nodes, and
    // only the sampler's links "positive" to 6 and "negative" to 7 tell which is which.
    const json graph = {
        {"3", {{"class_type", "KSampler"},
               {"inputs", {{"seed", 156680208700286ULL + seed}, {"steps", 25}, {"cfg", 6.5},
                           {"sampler_name", "dpmpp_2m"}, {"scheduler", "karras"}, {"denoise", 1},
                           {"model", comfy_link("4", 0)}, {"positive", comfy_link("6", 0)}, {"negative", comfy_link("7", 0)},
                           {"latent_image", comfy_link("5", 0)}}}}},
        {"4", {{"class_type", "CheckpointLoaderSimple"},
               {"inputs", {{"ckpt_name", "juggernautXL_v9.safetensors"}}}}},
        {"5", {{"class_type", "EmptyLatentImage"},
               {"inputs", {{"width", 1024}, {"height", 1024}, {"batch_size", 1}}}}},
        {"6", {{"class_type", "CLIPTextEncode"},
               {"inputs", {{"text", prompt(seed)}, {"clip", comfy_link("4", 1)}}}}},
        {"7", {{"class_type", "CLIPTextEncode"},
               {"inputs", {{"text", negative(seed)}, {"clip", comfy_link("4", 1)}}}}},
        {"8", {{"class_type", "VAEDecode"}, {"inputs", {{"samples", comfy_link("3", 0)}, {"vae", comfy_link("4", 2)}}}}},
        {"9", {{"class_type", "SaveImage"},
               {"inputs", {{"filename_prefix", "ComfyUI"}, {"images", comfy_link("8", 0)}}}}}};
    json nodes = json::array();
    // Derives the editor's nodes from the graph above, so that ids, types and values agree. The
    // ids are strings there and numbers here; node 3 is placed at x = 300. The "inputs" and
    // "outputs" entries are the same for every node and only give it the usual shape and size.
    for (const auto& [id, node] : graph.items()) {
        nodes.push_back({{"id", std::stoi(id)}, {"type", node["class_type"]},
                         {"pos", {100 * std::stoi(id), 130}}, {"size", {315, 262}},
                         {"flags", json::object()}, {"order", std::stoi(id)}, {"mode", 0},
                         {"inputs", json::array({{{"name", "model"}, {"type", "MODEL"}, {"link", 1}}})},
                         {"outputs", json::array({{{"name", "LATENT"}, {"type", "LATENT"},
                                                   {"links", {7}}, {"slot_index", 0}}})},
                         {"properties", {{"Node name for S&R", node["class_type"]}}},
                         {"widgets_values", node["inputs"]}});
    }
    // Each link lists its id, source node and slot, target node and slot, and type. {7, 3, 0, 8,
    // 0, "LATENT"} is the same connection as "samples" of node 8, fed by slot 0 of node 3.
    const json workflow = {{"last_node_id", 9}, {"last_link_id", 9}, {"nodes", nodes},
                           {"links", {{1, 4, 0, 3, 0, "MODEL"}, {4, 6, 0, 3, 1, "CONDITIONING"},
                                      {6, 7, 0, 3, 2, "CONDITIONING"}, {7, 3, 0, 8, 0, "LATENT"}}},
                           {"groups", json::array()}, {"config", json::object()},
                           {"extra", {{"ds", {{"scale", 1.0}, {"offset", {0, 0}}}}}},
                           {"version", 0.4}};
    return {graph.dump(), workflow.dump()};
}

// The prompt appears twice, as the plain Description and inside the JSON of Comment; the negative
// prompt ("uc"), seed and steps are in the JSON only.
std::vector<Text> novelai(unsigned seed) {
    const json comment = {{"prompt", prompt(seed)}, {"steps", 28}, {"height", 1216},
                          {"width", 832}, {"scale", 5.0}, {"uncond_scale", 1.0},
                          {"cfg_rescale", 0.0}, {"seed", 3012345678ULL + seed},
                          {"n_samples", 1}, {"noise_schedule", "native"},
                          {"sampler", "k_euler_ancestral"}, {"uc", negative(seed)}};
    return {{Text::text, "Title", "NovelAI generated image"},
            {Text::text, "Description", prompt(seed)},
            {Text::text, "Software", "NovelAI"},
            {Text::text, "Source", "Stable Diffusion XL C1E1DE52"},
            {Text::text, "Generation time", "6.3"},
            {Text::text, "Comment", comment.dump()}};
}

// Everything sits in a single JSON text, with the model as a nested object instead of a name.
std::vector<Text> invokeai(unsigned seed) {
    const json metadata = {{"generation_mode", "txt2img"}, {"positive_prompt", prompt(seed)},
                           {"negative_prompt", negative(seed)}, {"width", 1024}, {"height", 1024},
                           {"seed", 2345678901ULL + seed}, {"rand_device", "cpu"},
                           {"cfg_scale", 7.5}, {"steps", 30}, {"scheduler", "euler"},
                           {"model", {{"key", "4c2d8a6e-53e7-4b6c-9b2f-0d1c2e3f4a5b"},
                                      {"name", "Juggernaut XL v9"}, {"base", "sdxl"},
                                      {"type", "main"}}},
                           {"app_version", "4.2.4"}};
    return {{Text::text, "invokeai_metadata", metadata.dump()}};
}

// JSON as Python's json.dumps writes it: ", " and ": " between items, non-ASCII escaped.
std::string python_json(const nlohmann::ordered_json& value) {
    // Stays empty until the first item is written, which picks the opening bracket over the
    // separator and tells an empty container at the end. {"a": [1, 2]} comes out just so, where
    // dump() would leave out the spaces.
    std::string out;
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            out += (out.empty() ? "{" : ", ") + nlohmann::ordered_json(key).dump(-1, ' ', true) +
                   ": " + python_json(item);
        return out.empty() ? "{}" : out + "}";
    }
    if (value.is_array()) {
        for (const auto& item : value) out += (out.empty() ? "[" : ", ") + python_json(item);
        return out.empty() ? "[]" : out + "]";
    }
    return value.dump(-1, ' ', true);
}

// InvokeAI 2.x: "sd-metadata" (json.dumps in the order it builds the object), the negative
// prompt in brackets inside the prompt, and "Dream", the same run as a command line.
std::vector<Text> invokeai2(unsigned seed) {
    const std::string text = prompt(seed) + " [" + negative(seed) + "]";
    // Held once because the JSON and the command line must carry the same seed: `seed` 9 gives
    // 3561693224 in both.
    const std::uint64_t number = 3561693215ULL + seed;
    const nlohmann::ordered_json image = {
        {"prompt", nlohmann::ordered_json::array({{{"prompt", text}, {"weight", 1.0}}})},
        {"steps", 50}, {"cfg_scale", 7.5}, {"threshold", 0}, {"perlin", 0}, {"height", 512},
        {"width", 512}, {"seed", number}, {"seamless", false}, {"hires_fix", false},
        {"type", "txt2img"}, {"postprocessing", nullptr}, {"sampler", "k_lms"},
        {"variations", nlohmann::ordered_json::array()}};
    const nlohmann::ordered_json metadata = {
        {"model", "stable diffusion"}, {"model_weights", "stable-diffusion-1.5"},
        {"model_hash", "cc6cb27103417325ff94f52b7a5d2dde45a7515b25c255d8e396c90014281516"},
        {"app_id", "invoke-ai/InvokeAI"}, {"app_version", "2.2.4"}, {"image", image}};
    const std::string dream = "\"" + text + "\" -s 50 -S " + std::to_string(number) +
                              " -W 512 -H 512 -C 7.5 -A k_lms";
    return {{Text::text, "sd-metadata", python_json(metadata)}, {Text::text, "Dream", dream}};
}

// SwarmUI: its parameters as JSON indented by two spaces, non-ASCII escaped.
std::string swarmui(unsigned seed) {
    const nlohmann::ordered_json params = {
        {"sui_image_params",
         {{"prompt", prompt(seed)}, {"negativeprompt", negative(seed)},
          {"model", "sd_xl_base_1.0"}, {"seed", 697543491 + seed}, {"steps", 20},
          {"cfgscale", 7.0}, {"aspectratio", "1:1"}, {"width", 1024}, {"height", 1024},
          {"sampler", "euler_ancestral"}, {"scheduler", "normal"}, {"automaticvae", true},
          {"swarm_version", "0.9.7.4"}, {"date", "2026-01-03"}, {"generation_time", "6.44 sec"}}},
        {"sui_extra_data", {{"date", "2026-01-03"}, {"prep_time", "0.01 sec"},
                            {"generation_time", "6.44 sec"}}},
        {"sui_models", nlohmann::ordered_json::array(
                           {{{"name", "sd_xl_base_1.0.safetensors"}, {"param", "model"},
                             {"hash", "0x31e35c80fc4829d14f90153f4c74cd59c90b779f6afe05a74cd6120b893f7e5b"}}})}};
    // The same text serves as a PNG `parameters` chunk and, in UTF-16, as the UserComment of a
    // JPEG.
    return params.dump(2, ' ', true);
}

// Fooocus: its own scheme, json.dumps of sorted keys in "parameters", and "fooocus_scheme".
std::vector<Text> fooocus(unsigned seed) {
    // A plain json object keeps its keys sorted, which gives the sorted order whatever the order
    // of this list. The other builders that go through python_json use ordered_json to keep the
    // order as written.
    const nlohmann::json params = {
        {"adm_guidance", "(1.5, 0.8, 0.3)"}, {"base_model", "juggernautXL_v8Rundiffusion"},
        {"base_model_hash", "aeb7e9e689"}, {"full_negative_prompt", {negative(seed)}},
        {"full_prompt", {prompt(seed), "highly detailed, sharp focus"}},
        {"guidance_scale", 4.0},
        {"loras", {{"sd_xl_offset_example-lora_1.0", 0.1, "4852686128"}}},
        {"metadata_scheme", "fooocus"}, {"negative_prompt", negative(seed)},
        {"performance", "Speed"}, {"prompt", prompt(seed)},
        {"prompt_expansion", prompt(seed) + ", highly detailed, sharp focus"},
        {"refiner_model", "None"}, {"refiner_switch", 0.5}, {"resolution", "(1152, 896)"},
        {"sampler", "dpmpp_2m_sde_gpu"}, {"scheduler", "karras"},
        {"seed", std::to_string(5490336467812447185ULL + seed)}, {"sharpness", 2.0},
        {"steps", 30}, {"styles", "['Fooocus V2', 'Fooocus Enhance', 'Fooocus Sharp']"},
        {"vae", "Default (model)"}, {"version", "Fooocus v2.5.5"}};
    // Dumped and parsed again only to change the type: python_json takes an ordered_json, and
    // parsing into one keeps the keys in the sorted order they were dumped in.
    return {{Text::text, "parameters", python_json(nlohmann::ordered_json::parse(params.dump()))},
            {Text::text, "fooocus_scheme", "fooocus"}};
}

// One file under `sources/`: its name there, also the tail of each linked name, and its whole
// contents.
struct Distinct {
    std::string name;
    std::string bytes;
};

// The names must differ within a set, as each becomes a file in one folder, and the list must not
// be empty, as picture_set divides by its size. Its order decides which pictures a small count
// includes.
std::vector<Distinct> distinct_pictures(PictureSet set) {
    std::vector<Distinct> out;
    if (set == PictureSet::thumbnails) {
        // The text is big-endian in all three, while the TIFF structure is big-endian for seeds 0
        // and 2 and little-endian for seed 1.
        for (unsigned seed = 0; seed < 3; ++seed)
            out.push_back({"photo-" + std::to_string(seed) + ".jpg",
                           jpeg(1024, 1024, seed, exif_user_comment(a1111(seed, 1024, 1024),
                                                                    seed % 2 == 0, true))});
        out.push_back({"render.png", png(1024, 1024, 3, {{Text::text, "parameters",
                                                          a1111(3, 1024, 1024)}})});
        return out;
    }
    const auto [graph, workflow] = comfyui(1);
    const auto [graph2, workflow2] = comfyui(2);
    // Each picture below has a pixel seed of its own, so no two have the same image data. A new
    // entry should take an unused one.
    out.push_back({"a1111.png", png(1024, 1024, 0, {{Text::text, "parameters", a1111(0, 1024, 1024)}})});
    out.push_back({"a1111-itxt.png", png(832, 1216, 1, {{Text::itext, "parameters",
                                                         a1111(1, 832, 1216, true)}})});
    out.push_back({"a1111-ztxt-after.png",
                   png(768, 768, 2, {}, {{Text::ztext, "parameters", a1111(2, 768, 768)}})});
    out.push_back({"comfyui.png", png(1024, 1024, 3, {{Text::text, "prompt", graph},
                                                      {Text::text, "workflow", workflow}})});
    out.push_back({"comfyui-2.png", png(896, 1152, 4, {{Text::text, "prompt", graph2},
                                                       {Text::text, "workflow", workflow2}})});
    out.push_back({"novelai.png", png(832, 1216, 5, novelai(5))});
    out.push_back({"invokeai.png", png(1024, 1024, 6, invokeai(6))});
    out.push_back({"invokeai2.png", png(512, 512, 9, invokeai2(9))});
    out.push_back({"swarmui.png", png(1024, 1024, 10, {{Text::text, "parameters", swarmui(10)}})});
    out.push_back({"swarmui.jpg", jpeg(1024, 1024, 11, exif_user_comment(swarmui(11), false, false))});
    out.push_back({"fooocus.png", png(1152, 896, 12, fooocus(12))});
    // A1111 writes UTF-16BE after "UNICODE"; others write little-endian text in a
    // little-endian EXIF.
    out.push_back({"a1111.jpg", jpeg(1024, 1024, 7, exif_user_comment(a1111(7, 1024, 1024), true, true))});
    out.push_back({"civitai.jpg", jpeg(1024, 1024, 8, exif_user_comment(a1111(8, 1024, 1024), false, false))});
    return out;
}

// A file that is missing or cannot be opened gives an empty string, which never equals a stamp, so
// a first run goes on to write the set.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The folder must belong to the benchmark alone: when the stamp does not match, all of it is
// deleted. The paths returned start with `folder` as given, so they are absolute only if it is.
std::vector<std::string> picture_set(const fs::path& folder, PictureSet set, int count) {
    const fs::path pictures = folder / "pictures";
    const fs::path stamp = folder / ".bench-pictures";
    // Holds everything that decides the contents of the folder, such as "6 thumbnails 100". A
    // different version, set or count makes the comparison fail and the whole set is written anew.
    const std::string wanted = std::string(set_version) + " " +
                               (set == PictureSet::thumbnails ? "thumbnails" : "generation-data") +
                               " " + std::to_string(count);
    std::vector<std::string> paths;
    const bool reuse = read_text(stamp) == wanted;
    if (reuse) {
        std::printf("pictures:  %s (reused)\n", folder.c_str());
        for (const auto& entry : fs::directory_iterator(pictures)) paths.push_back(entry.path());
        // A directory is listed in no particular order. The zero-padded number at the start of
        // each name makes sorting restore the order of writing, for up to 100000 pictures.
        std::ranges::sort(paths);
        return paths;
    }
    std::printf("pictures:  writing %d into %s\n", count, folder.c_str());
    // Shows the line before the slow part begins, even when standard output is buffered.
    std::fflush(stdout);
    std::error_code error;
    // Takes the old stamp away along with the pictures, so a run that is cut short leaves none
    // behind and the next one starts over.
    fs::remove_all(folder, error);
    fs::create_directories(folder / "sources");
    fs::create_directories(pictures);
    std::vector<fs::path> sources;
    for (const auto& picture : distinct_pictures(set)) {
        sources.push_back(folder / "sources" / picture.name);
        // The temporary stream is closed at the end of this statement, so the contents are handed
        // over before links or copies are made from the file.
        std::ofstream(sources.back(), std::ios::binary) << picture.bytes;
    }
    for (int i = 0; i < count; ++i) {
        // Goes round the distinct files. With the four thumbnail sources, i = 5 takes the second
        // one and the name becomes 00005-photo-1.jpg.
        const fs::path& source = sources[static_cast<std::size_t>(i) % sources.size()];
        char number[16];
        std::snprintf(number, sizeof number, "%05d-", i);
        const fs::path target = pictures / (number + source.filename().string());
        fs::create_hard_link(source, target, error);
        // Reuses `error`, which a successful copy clears, so the check below fails only if both
        // the link and the copy did.
        if (error) fs::copy_file(source, target, error);
        if (error) fail("cannot write " + target.string() + ": " + error.message());
        paths.push_back(target);
    }
    // Has to stay the last step: the stamp vouches for a complete set.
    std::ofstream(stamp, std::ios::binary) << wanted;
    return paths;
}

void read_through(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    std::set<std::pair<dev_t, ino_t>> seen;  // links to one file are read once
    for (const auto& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened is passed over, as this only warms the cache.
        if (fd < 0) continue;
        struct stat info {};
        // Device and inode together identify a file whatever its name, so a hundred links to four
        // files cost four reads. Copies, made where links are not possible, have inodes of their
        // own and are each read.
        if (::fstat(fd, &info) != 0 || !seen.emplace(info.st_dev, info.st_ino).second) {
            ::close(fd);
            continue;
        }
        // The data is thrown away; reading it is what brings it into the page cache. The loop ends
        // at the end of the file or on an error.
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

std::optional<RunOptions> parse_run_options(int argc, char** argv, RunOptions defaults) {
    RunOptions options = defaults;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Points at the field to set, or is null for an unknown argument, so both options share
        // the code below.
        int* value = arg == "--repetitions" ? &options.repetitions
                     : arg == "--count"     ? &options.count
                                            : nullptr;
        // The second condition catches an option given last without its value, and so keeps the
        // read of the next argument within argv.
        if (value == nullptr || i + 1 == argc) {
            std::fprintf(stderr, "usage: %s [--repetitions N] [--count N]\n",
                         fs::path(argv[0]).filename().c_str());
            return std::nullopt;
        }
        *value = std::max(1, std::atoi(argv[++i]));
    }
    return options;
}

// Takes its own copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, and {4, 1, 3,
// 2} gives the mean of the middle two, 2.5.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace quorivane::bench
