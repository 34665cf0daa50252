// quorivane-page-modules LAYOUT_JS EVENTS_JS
// Writes the page's modules of facts the host owns, so each is written once on the host's side:
// layout.js from the library's layout table (library/layout.hpp: the category and sub-folder
// names, the record and profile file names, the picture and video extensions, the name rules)
// and events.js from the table of the window's events (host/page_events.hpp). Every string
// goes out as a JSON string literal.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "host/page_events.hpp"
#include "library/atomic_write.hpp"
#include "library/layout.hpp"

namespace {
using namespace quorivane;

std::string literal(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The page's key of a sub-folder: its name in lower case ("Foundation" is "foundation").
std::string page_key(std::string_view folder) {
    std::string key(folder);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Object.freeze(["a", "b"])
std::string frozen_list(std::span<const std::string_view> texts) {
    std::string out = "Object.freeze([";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += literal(texts[i]);
    }
    return out + "])";
}

std::string frozen_list(std::span<const char> characters) {
    std::string out = "Object.freeze([";
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0) out += ", ";
        out += literal(std::string_view(&characters[i], 1));
    }
    return out + "])";
}

// Object.freeze({ "shots": "Shots", ... }), each folder under its page key.
std::string frozen_sub_folders(std::span<const std::string_view> folders) {
    std::string out = "Object.freeze({ ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) out += ", ";
        out += literal(page_key(folders[i])) + ": " + literal(folders[i]);
    }
    return out + " })";
}

std::string layout_module() {
    std::string out =
        "// Made by the build from the library's layout table (library/layout.hpp); edit that, "
        "not this.\n";
    out += "export const categoryFolders = Object.freeze({ ";
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (i > 0) out += ", ";
        out += literal(categories[i].key) + ": " + literal(categories[i].folder);
    }
    out += " });\n";
    out += "// Sub-folders of a character or a location, by the page's key.\n";
    out += "export const itemSubFolders = " + frozen_sub_folders(character_sub_folders) + ";\n";
    out += "// Sub-folders of a project.\n";
    out += "export const projectSubFolders = " + frozen_sub_folders(project_sub_folders) + ";\n";
    out += "export const metaFileName = " + literal(meta_file_name) + ";\n";
    out += "export const profileFileName = " + literal(profile_file_name) + ";\n";
    out += "// The profile note lives in this sub-folder of a character or location.\n";
    out += "export const profileFolder = " + literal(profile_folder) + ";\n";
    out += "export const pictureExtensions = " + frozen_list(picture_extensions) + ";\n";
    out += "export const videoExtensions = " + frozen_list(video_extensions) + ";\n";
    out +=
        "// A new item's name becomes one folder the scan lists: not one of reservedNames, none "
        "of\n// forbiddenCharacters in it, not starting with one of hiddenStarts.\n";
    out += "export const nameRules = Object.freeze({\n";
    out += "  reservedNames: " + frozen_list(reserved_names) + ",\n";
    out += "  forbiddenCharacters: " + frozen_list(forbidden_name_characters) + ",\n";
    out += "  hiddenStarts: " + frozen_list(hidden_name_starts) + ",\n";
    out += "});\n";
    return out;
}

std::string events_module() {
    std::string out =
        "// Made by the build from the table of the window's events (host/page_events.hpp); "
        "edit that,\n// not this.\n";
    out += "export const events = Object.freeze({\n";
    for (const auto& event : page_event_names)
        out += "  " + std::string(event.page_key) + ": " + literal(event.name) + ",\n";
    out += "});\n";
    return out;
}

// Written whole or not at all: a build that stops half-way leaves no torn module behind.
bool write_module(const char* path, const std::string& text) {
    if (auto written = write_file_atomically(path, text); !written) {
        std::fprintf(stderr, "quorivane-page-modules: %s: %s\n", path, written.error().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorivane-page-modules LAYOUT_JS EVENTS_JS\n");
        return 2;
    }
    return write_module(argv[1], layout_module()) && write_module(argv[2], events_module()) ? 0 : 1;
}
