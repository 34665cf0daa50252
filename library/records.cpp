#include "library/records.hpp"

#include <cstddef>
#include <string>

namespace quorivane {
namespace {

// The answer for a large library runs to megabytes: writing it straight into one string,
// sized up front, costs a fraction of building a JSON tree first.

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Upper bound of the characters a string adds besides its escapes: quotes and a comma.
std::size_t string_size(const std::string& text) { return text.size() + 3; }

std::size_t list_size(const std::vector<std::string>& list) {
    std::size_t size = 2;
    for (const auto& text : list) size += string_size(text);
    return size;
}

std::size_t item_size(const PictureItem& item) {
    return 112 + string_size(item.name) + string_size(item.short_prompt) +
           (item.hero_image ? string_size(*item.hero_image) : 4) + list_size(item.angles) +
           list_size(item.shots) + list_size(item.foundation) + string_size(item.folder);
}

std::size_t item_size(const Project& project) {
    return 96 + string_size(project.name) + list_size(project.personen) + list_size(project.orte) +
           list_size(project.shots) + list_size(project.videos) + string_size(project.folder);
}

void append_list(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, list[i]);
    }
    out += ']';
}

void append_item(std::string& out, const PictureItem& item) {
    out += R"({"name":)";
    append_json_string(out, item.name);
    out += R"(,"shortPrompt":)";
    append_json_string(out, item.short_prompt);
    out += R"(,"heroImage":)";
    if (item.hero_image)
        append_json_string(out, *item.hero_image);
    else
        out += "null";
    out += R"(,"angles":)";
    append_list(out, item.angles);
    out += R"(,"shots":)";
    append_list(out, item.shots);
    out += R"(,"foundation":)";
    append_list(out, item.foundation);
    out += R"(,"changed":)";
    out += std::to_string(item.changed);
    out += R"(,"folder":)";
    append_json_string(out, item.folder);
    out += '}';
}

void append_item(std::string& out, const Project& project) {
    out += R"({"name":)";
    append_json_string(out, project.name);
    out += R"(,"personen":)";
    append_list(out, project.personen);
    out += R"(,"orte":)";
    append_list(out, project.orte);
    out += R"(,"shots":)";
    append_list(out, project.shots);
    out += R"(,"videos":)";
    append_list(out, project.videos);
    out += R"(,"changed":)";
    out += std::to_string(project.changed);
    out += R"(,"folder":)";
    append_json_string(out, project.folder);
    out += '}';
}

template <class Item>
void append_items(std::string& out, const std::vector<Item>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        append_item(out, items[i]);
    }
    out += ']';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the pending run of characters copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text, run);
    out += '"';
}

std::string to_json(const PictureItem& item) {
    std::string out;
    out.reserve(item_size(item) + 16);
    append_item(out, item);
    return out;
}

std::string to_json(const Project& project) {
    std::string out;
    out.reserve(item_size(project) + 16);
    append_item(out, project);
    return out;
}

std::string to_json(const Structure& structure) {
    std::size_t size = 64;
    for (const auto& person : structure.personen) size += item_size(person);
    for (const auto& location : structure.orte) size += item_size(location);
    for (const auto& project : structure.projekte) size += item_size(project);

    std::string out;
    out.reserve(size);
    out += R"({"personen":)";
    append_items(out, structure.personen);
    out += R"(,"orte":)";
    append_items(out, structure.orte);
    out += R"(,"projekte":)";
    append_items(out, structure.projekte);
    out += '}';
    return out;
}

}  // namespace quorivane
