#pragma once
// The records the scan answers, and their compact JSON as the page receives it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorivane {

// One character or one location: the two are the same record, as their folders are the same
// (a "_meta.json" and the picture folders Foundation, Angles and Shots). Pictures are asset
// URLs; the hero is the first "Foundation" picture.
//
// `name` is what the record says and what the page shows; `folder` is the item folder's own
// name on disk, which the page builds every path from: a folder renamed by hand keeps its
// record's name. `changed` is the newest modification time, in milliseconds since the
// epoch, among the item folder, its record and its picture folders (0 when none can be read).
struct PictureItem {
    std::string name;
    std::string short_prompt;
    std::optional<std::string> hero_image;
    std::vector<std::string> angles;
    std::vector<std::string> shots;
    std::vector<std::string> foundation;
    std::int64_t changed = 0;
    std::string folder;

    bool operator==(const PictureItem&) const = default;
};

// The names the code reads by: a character, a location.
using Person = PictureItem;
using Location = PictureItem;

// One project: the names of its characters and locations, its shots as asset URLs and its
// videos as bare file names; `changed` and `folder` as for a character (its picture folders
// are those of its shots and videos).
struct Project {
    std::string name;
    std::vector<std::string> personen;
    std::vector<std::string> orte;
    std::vector<std::string> shots;
    std::vector<std::string> videos;
    std::int64_t changed = 0;
    std::string folder;

    bool operator==(const Project&) const = default;
};

// The whole library as one scan saw it.
struct Structure {
    std::vector<Person> personen;
    std::vector<Location> orte;
    std::vector<Project> projekte;

    bool operator==(const Structure&) const = default;
};

// The scan's answer as compact JSON, keys in declared order: personen, orte, projekte; each
// character and location name, shortPrompt, heroImage, angles, shots, foundation, changed,
// folder; each project name, personen, orte, shots, videos, changed, folder. The scan gives
// only valid UTF-8; anything else would be replaced by U+FFFD.
std::string to_json(const Structure& structure);

// One item exactly as it stands in the scan's answer.
std::string to_json(const PictureItem& item);
std::string to_json(const Project& project);

}  // namespace quorivane
