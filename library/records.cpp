/*
 * Turns scanned records into compact JSON in two passes: the `item_size` overloads add up the room
 * a record needs, then the `write_item` overloads write it in one go. A single item and the whole
 * structure go through the same `write_item`, so an item reads the same in both answers. Key order
 * is fixed by the order of the calls, and a field added to a writer needs its room added to the
 * matching `item_size`.
 */
#include "library/records.hpp"

#include <cstddef>
#include <string>

#include "library/json.hpp"

namespace quorivane {
namespace {

// The answer for a large library runs to megabytes: it is written straight into one string
// sized up front (JsonWriter), not built as a tree first.

std::size_t list_size(const std::vector<std::string>& list) {
    // The two brackets, so an empty list counts as 2 for "[]".
    std::size_t size = 2;
    for (const auto& text : list) size += JsonWriter::size_of(text);
    return size;
}

std::size_t item_size(const PictureItem& item) {
    // Braces, keys, colons and commas take 91 bytes, and `changed` at most 20 as a signed 64-bit
    // number: 111, within the 112. The 4 below is the length of "null".
    return 112 + JsonWriter::size_of(item.name) + JsonWriter::size_of(item.short_prompt) +
           (item.hero_image ? JsonWriter::size_of(*item.hero_image) : 4) + list_size(item.angles) +
           list_size(item.shots) + list_size(item.foundation) + JsonWriter::size_of(item.folder);
}

std::size_t item_size(const Project& project) {
    // Here the fixed part is 69 bytes, 89 with the longest `changed`.
    return 96 + JsonWriter::size_of(project.name) + list_size(project.personen) +
           list_size(project.orte) + list_size(project.shots) + list_size(project.videos) +
           JsonWriter::size_of(project.folder);
}

void write_list(JsonWriter& out, const std::vector<std::string>& list) {
    out.begin_array();
    for (const auto& text : list) out.string(text);
    out.end_array();
}

void write_item(JsonWriter& out, const PictureItem& item) {
    out.begin_object().key("name").string(item.name);
    out.key("shortPrompt").string(item.short_prompt);
    // The key is written before the choice, so a record without a hero still carries "heroImage",
    // as null.
    out.key("heroImage");
    if (item.hero_image)
        out.string(*item.hero_image);
    else
        out.null();
    write_list(out.key("angles"), item.angles);
    write_list(out.key("shots"), item.shots);
    write_list(out.key("foundation"), item.foundation);
    out.key("changed").number(item.changed);
    out.key("folder").string(item.folder).end_object();
}

void write_item(JsonWriter& out, const Project& project) {
    out.begin_object().key("name").string(project.name);
    write_list(out.key("personen"), project.personen);
    write_list(out.key("orte"), project.orte);
    write_list(out.key("shots"), project.shots);
    write_list(out.key("videos"), project.videos);
    out.key("changed").number(project.changed);
    out.key("folder").string(project.folder).end_object();
}

template <class Item>
void write_items(JsonWriter& out, const std::vector<Item>& items) {
    out.begin_array();
    // Overload resolution on `Item` picks the character/location or the project writer.
    for (const Item& item : items) write_item(out, item);
    out.end_array();
}

template <class Item>
std::string one_item(const Item& item) {
    JsonWriter out(item_size(item) + 16);
    write_item(out, item);
    return out.take();
}

}  // namespace

std::string to_json(const PictureItem& item) { return one_item(item); }

std::string to_json(const Project& project) { return one_item(project); }

std::string to_json(const Structure& structure) {
    // The outer object with its three keys and empty arrays takes 39 of these 64 bytes.
    std::size_t size = 64;
    for (const auto& person : structure.personen) size += item_size(person);
    for (const auto& location : structure.orte) size += item_size(location);
    for (const auto& project : structure.projekte) size += item_size(project);

    JsonWriter out(size);
    write_items(out.begin_object().key("personen"), structure.personen);
    write_items(out.key("orte"), structure.orte);
    write_items(out.key("projekte"), structure.projekte);
    return out.end_object().take();
}

}  // namespace quorivane
