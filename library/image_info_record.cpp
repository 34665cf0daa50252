/*
 * Builds the record from a byte source and turns a record into JSON. The header facts are read
 * first and decide whether there is a record at all; the generation data is then derived from the
 * texts that came with them.
 */
#include "library/image_info_record.hpp"

#include "library/json.hpp"

namespace quorivane {
namespace {

nlohmann::ordered_json nullable(const auto& value) {
    if (!value) return nullptr;
    return *value;
}

nlohmann::ordered_json pairs(const TextPairs& list) {
    // Starting from an array keeps an empty list as [] rather than null, and a keyword that occurs
    // twice keeps both its entries.
    auto array = nlohmann::ordered_json::array();
    for (const auto& [key, value] : list) array.push_back({key, value});
    return array;
}

}  // namespace

std::optional<ImageInfo> picture_info(ByteSource& source) {
    auto facts = read_picture_facts(source);
    if (!facts) return std::nullopt;
    ImageInfo info;
    info.format = std::move(facts->format);
    info.width = facts->width;
    info.height = facts->height;
    info.bytes = source.size();
    // Assigns only the base part, so the fields set above stay. It must run before the loop below,
    // which moves the texts away.
    static_cast<GenerationData&>(info) = read_generation_data(facts->texts);
    info.chunks.reserve(facts->texts.size());
    for (PictureText& text : facts->texts)
        info.chunks.emplace_back(std::move(text.keyword), std::move(text.text));
    return info;
}

std::string image_info_json(const ImageInfo& info) {
    nlohmann::ordered_json json;
    json["format"] = info.format;
    json["width"] = info.width;
    json["height"] = info.height;
    json["bytes"] = info.bytes;
    json["generator"] = nullable(info.generator);
    json["prompt"] = nullable(info.prompt);
    json["negativePrompt"] = nullable(info.negative_prompt);
    json["seed"] = nullable(info.seed);
    json["model"] = nullable(info.model);
    json["sampler"] = nullable(info.sampler);
    json["steps"] = nullable(info.steps);
    json["cfgScale"] = nullable(info.cfg_scale);
    json["settings"] = pairs(info.settings);
    json["chunks"] = pairs(info.chunks);
    return compact_json(json);
}

}  // namespace quorivane
