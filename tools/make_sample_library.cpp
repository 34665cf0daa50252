// quorivane-make-library DIR [--characters N] [--locations N] [--projects N] [--pictures N]
//                            [--videos N]
// Writes a sample library into DIR (created when missing; it must be empty): item folders
// with "_meta.json" records, tiny valid PNG pictures and placeholder videos. Projects link to
// characters and locations that exist. Used for demos, tests and benchmarks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "library/descriptor.hpp"
#include "library/files.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"

namespace {
using namespace quorivane;
namespace fs = std::filesystem;

// A 1 × 1 violet PNG: every picture is a real image the page can show.
constexpr std::string_view tiny_png(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89\x00\x00\x00\x0D\x49\x44\x41\x54\x78\xDA\x63"
    "\xE8\x8A\xB9\xF6\x1F\x00\x05\xEC\x02\xBC\x51\xA3\x3D\x01\x00\x00\x00\x00\x49\x45\x4E\x44"
    "\xAE\x42\x60\x82",
    70);

// Each entry becomes a folder name as well as the name in the record, so entries must stay
// distinct and free of path separators. A duplicate would put two items into the same folder.
constexpr std::array<std::string_view, 12> character_names = {"Vicki", "Anna",   "Zoë",  "Jürgen",
                                                              "Mara",  "Tomasz", "Ines", "Kofi",
                                                              "Léa",   "Sven",   "Aiko", "Ravi"};
constexpr std::array<std::string_view, 8> location_names = {
    "Harbour", "Old Mill",     "Neon Alley",  "Forest Edge",
    "Rooftop", "Café Lumière", "Desert Camp", "Library Hall"};
constexpr std::array<std::string_view, 6> project_names = {
    "Night Shift", "Summer Story", "The Visit", "Lost & Found", "Rainfall", "Über Morgen"};

// The values here apply when a flag is not given. Counts that come from the command line are never
// negative, because parse_count refuses those, and write_library relies on that.
struct Options {
    std::string folder;
    int characters = 12;
    int locations = 8;
    int projects = 6;
    int pictures = 9;  // per item, spread over its picture folders
    int videos = 2;    // per project
};

// Counted one by one after each file has been written, so the summary in main reflects real files.
// The fields are printed with %ld, so a change of type needs a change of format there.
struct Totals {
    long pictures = 0;
    long videos = 0;
};

// Distinct names: the list first, then the list again with a number.
template <std::size_t N>
std::string nth_name(const std::array<std::string_view, N>& names, int i) {
    // With the 12 character names, i = 11 gives "Ravi", i = 12 gives "Vicki 2" and i = 24 gives
    // "Vicki 3". The result depends only on the list and i, which lets projects rebuild the name
    // of an item instead of looking it up.
    const auto index = static_cast<std::size_t>(i);
    std::string name(names[index % N]);
    if (index >= N) name += " " + std::to_string(index / N + 1);
    return name;
}

// Creates or replaces the file. Failure is thrown with the path in the message and travels up to
// main, so callers check nothing. With empty bytes the open alone still creates the file.
void write_file(const std::string& path, std::string_view bytes) {
    const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid() || !write_all(file.get(), bytes))
        throw std::system_error(errno, std::generic_category(), path);
}

// One item folder: its record, and `pictures` pictures dealt out over `picture_folders`.
void write_item(const std::string& item_folder, const Meta& meta,
                std::span<const std::string_view> picture_folders, int pictures, Totals& totals) {
    fs::create_directories(item_folder);
    write_file(join_path(item_folder, meta_file_name), meta_text(meta));
    // Runs parallel to picture_folders: the same index gives the full path here and the plain
    // folder name there.
    std::vector<std::string> folders;
    for (const auto sub : picture_folders) {
        folders.push_back(join_path(item_folder, sub));
        fs::create_directories(folders.back());
    }
    // Deals the pictures out in turn. With 9 pictures and two folders, the first gets k = 0, 2, 4,
    // 6, 8 and the second k = 1, 3, 5, 7. At least one folder is needed as soon as there are
    // pictures, since the remainder divides by the folder count.
    for (int k = 0; k < pictures; ++k) {
        const std::size_t which = static_cast<std::size_t>(k) % folders.size();
        const std::string_view stem = picture_folders[which] == foundation_folder ? "portrait"
                                      : picture_folders[which] == angles_folder   ? "angle"
                                                                                  : "shot";
        // Numbering starts at 1 in each folder: with two folders, k = 4 and k = 5 both become
        // number 3, each in its own folder.
        const std::string number = std::to_string(k / static_cast<int>(folders.size()) + 1);
        // Pads to three digits, so 7 becomes "007". The size test keeps the unsigned subtraction
        // from wrapping around for numbers of four or more digits, which stay as they are.
        const std::string name = std::string(stem) + " " +
                                 std::string(number.size() < 3 ? 3 - number.size() : 0, '0') +
                                 number + ".png";
        write_file(join_path(folders[which], name), tiny_png);
        ++totals.pictures;
    }
}

Totals write_library(const Options& options) {
    Totals totals;
    const std::string characters_folder = join_path(options.folder, characters.folder);
    const std::string locations_folder = join_path(options.folder, locations.folder);
    const std::string projects_folder = join_path(options.folder, projects.folder);
    // The category folders are made even when their count is zero.
    for (const auto& category : {characters_folder, locations_folder, projects_folder})
        fs::create_directories(category);

    for (int i = 0; i < options.characters; ++i) {
        const std::string name = nth_name(character_names, i);
        const Meta meta{name, "Portrait of " + name + ", soft window light, 35 mm film", {}, {}};
        write_item(join_path(characters_folder, name), meta, character_sub_folders,
                   options.pictures, totals);
    }
    for (int i = 0; i < options.locations; ++i) {
        const std::string name = nth_name(location_names, i);
        const Meta meta{name, "Wide shot of " + name + " at dusk, no people", {}, {}};
        write_item(join_path(locations_folder, name), meta, character_sub_folders, options.pictures,
                   totals);
    }
    for (int i = 0; i < options.projects; ++i) {
        const std::string name = nth_name(project_names, i);
        // The links below are built with nth_name from an index kept below the item count, so they
        // match folders written above. With 12 characters, project i = 1 gets indexes 7, 8 and 9:
        // Kofi, Léa and Sven.
        Meta meta{name, "", {}, {}};
        // Up to three characters and one location, all of them existing items.
        for (int j = 0; j < std::min(3, options.characters); ++j)
            meta.personen.push_back(nth_name(character_names, (i * 7 + j) % options.characters));
        // Without this test, zero locations would mean a remainder by zero.
        if (options.locations > 0)
            meta.orte.push_back(nth_name(location_names, i % options.locations));
        const std::string item_folder = join_path(projects_folder, name);
        // Only the first project sub-folder is passed on, so all pictures of a project land there,
        // numbered without gaps.
        write_item(item_folder, meta, std::span(project_sub_folders).first(1), options.pictures,
                   totals);
        const std::string videos = join_path(item_folder, videos_folder);
        fs::create_directories(videos);
        for (int k = 0; k < options.videos; ++k) {
            write_file(join_path(videos, "clip " + std::to_string(k + 1) + ".mp4"), "");
            ++totals.videos;
        }
    }
    return totals;
}

// Accepts a whole non-negative decimal number and nothing else: "", "12x", "+3" and values too
// large for int all fail. A negative number is stored in count before it is refused, so count must
// not be used after false.
bool parse_count(std::string_view text, int& count) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc{} && end == text.data() + text.size() && count >= 0;
}

bool parse_options(int argc, char** argv, Options& options) {
    // The pointers lead into the caller's options, so a parsed value lands directly in its field.
    // If a flag is repeated, the last value wins.
    const std::array<std::pair<std::string_view, int*>, 5> flags = {{
        {"--characters", &options.characters},
        {"--locations", &options.locations},
        {"--projects", &options.projects},
        {"--pictures", &options.pictures},
        {"--videos", &options.videos},
    }};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--")) {
            if (!options.folder.empty()) return false;
            options.folder = arg;
            continue;
        }
        const auto flag = std::ranges::find(flags, arg, &std::pair<std::string_view, int*>::first);
        // The order matters: the flag must be known and a value must follow before argv[++i] reads
        // it. The increment also makes the loop skip that value.
        if (flag == flags.end() || i + 1 == argc || !parse_count(argv[++i], *flag->second))
            return false;
    }
    return !options.folder.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: quorivane-make-library DIR [--characters N] [--locations N] "
                     "[--projects N] [--pictures N] [--videos N]\n"
                     "  --pictures: per character, location and project (default 9)\n"
                     "  --videos: per project (default 2)\n");
        return 2;
    }
    std::error_code error;
    // A missing folder passes, because is_empty is then not called; write_library creates it.
    if (fs::exists(options.folder, error) && !fs::is_empty(options.folder, error)) {
        std::fprintf(stderr, "%s is not empty; a sample library goes into an empty folder\n",
                     options.folder.c_str());
        return 1;
    }
    // Files written before a failure stay on disk, so a second run into the same folder is refused
    // by the check above until it is emptied.
    try {
        const Totals totals = write_library(options);
        std::printf(
            "Wrote a sample library to %s: %d characters, %d locations, %d projects, %ld "
            "pictures, %ld videos\n",
            options.folder.c_str(), options.characters, options.locations, options.projects,
            totals.pictures, totals.videos);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
