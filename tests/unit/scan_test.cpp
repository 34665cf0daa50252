// The library scan on real folders: which entries become items, pictures and videos, in
// which order, and under which names and asset URLs.
#include "library/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "library/layout.hpp"
#include "library/settings.hpp"
#include "library/text.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::FreshHome;
using testing::TempDir;

// Makes missing parent folders first, so tests can name deep paths directly. The stream is a
// temporary that closes at the end of its statement, so the bytes are in the file before the next
// step scans it.
void write(const fs::path& path, std::string_view bytes = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Entries named with a trailing "/" become folders, all others empty files.
void fill(const fs::path& folder, const std::vector<std::string>& entries) {
    // Comes before the loop so that an empty list of entries still leaves an empty folder behind.
    fs::create_directories(folder);
    for (const auto& entry : entries) {
        // The slash is only a marker and is cut off: "old.png/" becomes a folder called "old.png",
        // which lets a test give a folder a picture's extension.
        if (entry.ends_with('/'))
            fs::create_directory(folder / entry.substr(0, entry.size() - 1));
        else
            write(folder / entry);
    }
}

// The asset URL of `encoded` below `base`. Temporary folders hold only letters, digits,
// "-" and "/", so their encoding needs no codec.
std::string url(const fs::path& base, std::string_view encoded) {
    std::string text = "asset://localhost/";
    for (const char c : base.string()) {
        // Guards the assumption about temporary folders: any other character would need encoding,
        // and the expected URL would be wrong. The cast matters because isalnum is undefined for
        // negative char values.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/');
        text += c == '/' ? std::string("%2F") : std::string(1, c);
    }
    // The encoded part is appended as it is, so callers write its inner slashes as %2F and its
    // spaces as %20 themselves.
    return text + "%2F" + std::string(encoded);
}

// Keeps the given order, so comparing with a scanned list checks the sorting as well as the
// members.
std::vector<std::string> urls(const fs::path& base, const std::vector<std::string>& encoded) {
    std::vector<std::string> out;
    for (const auto& e : encoded) out.push_back(url(base, e));
    return out;
}

// The names in a folder in the order the system lists them.
std::vector<std::string> listing_order(const fs::path& folder) {
    // The order depends on the file system, so tests ask for it instead of assuming one. The list
    // still holds "." and "..", and callers filter those out.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

template <class Item>
std::vector<std::string> names_of(const std::vector<Item>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    return names;
}

// Sorting follows the encoded URL, not the file name. By its raw bytes é.png would come last, but
// encoded it starts with a percent sign, which sorts before letters and digits, so it comes second
// after %231.png.
TEST(ScanImages, ListsEveryEntryWithAPictureExtensionInAssetUrlByteOrder) {
    TempDir dir;
    const fs::path shots = dir.path() / "Shots";
    // The first 18 entries count as pictures, the last 9 do not. Letter case of the extension is
    // ignored, and a folder called old.png is listed because the name alone decides. A bare .png
    // has no extension, and a.png.txt ends in the wrong one.
    fill(shots,
         {"b.png",     "a.png",      "a b.png",    "A.png",          "PHOTO.JPG",    "photo.jpeg",
          "x.WebP",    "._x.png",    "old.png/",   "Zo\xC3\xAB.png", "\xC3\xA9.png", "#1.png",
          "50%.png",   "why?.png",   "a+b.png",    "~tilde.png",     "x-y_z~.png",   "bad\xFF.png",
          ".png",      "photo.tiff", "photo.heic", "notes.txt",      "_profile.txt", "README",
          "trailing.", "a.png.txt",  "sub/"});

    EXPECT_EQ(
        scan_images(shots.string()),
        urls(shots, {"%231.png", "%C3%A9.png", "._x.png", "50%25.png", "A.png", "PHOTO.JPG",
                     "Zo%C3%AB.png", "a%20b.png", "a%2Bb.png", "a.png", "b.png", "bad%EF%BF%BD.png",
                     "old.png", "photo.jpeg", "why%3F.png", "x-y_z~.png", "x.WebP", "~tilde.png"}));
}

// Characters and locations are one procedure; every case runs through both.
TEST(ScanItems, CharactersAndLocationsTakeNamePromptAndPicturesFromTheirFolder) {
    // One item folder and what the scan should say about it. The picture lists hold encoded paths
    // below the item folder, and check turns them into full URLs for whichever category it looks
    // at.
    struct Case {
        std::string folder;
        std::optional<std::string> meta;
        std::vector<std::pair<std::string, std::vector<std::string>>> contents;
        std::string name;
        std::string prompt;
        std::optional<std::string> hero;  // below the item folder, encoded
        std::vector<std::string> angles;
        std::vector<std::string> shots;
        std::vector<std::string> foundation;
    };
    // Vicki shows the record's name winning and the hero being the first Foundation picture in URL
    // order, A.png, though b.jpg was created first. Cleo's null prompt and Dora's trailing braces
    // each void the whole record, so the folder name stands and the prompt is empty. Cleo also has
    // no hero although a shot exists. Emil's Foundation is a file and yields no pictures.
    const std::vector<Case> cases = {
        {"Vicki",
         R"({"name":"Anna","shortPrompt":"red coat"})",
         {{"Foundation", {"b.jpg", "a.png", "A.png"}},
          {"Angles", {"side.webp", "side.tiff"}},
          {"Shots", {"s2.png", "s1.png", "old.png/"}}},
         "Anna",
         "red coat",
         "Foundation%2FA.png",
         {"Angles%2Fside.webp"},
         {"Shots%2Fold.png", "Shots%2Fs1.png", "Shots%2Fs2.png"},
         {"Foundation%2FA.png", "Foundation%2Fa.png", "Foundation%2Fb.jpg"}},
        {"Bert", std::nullopt, {}, "Bert", "", std::nullopt, {}, {}, {}},
        {"Cleo",
         R"({"name":"Other","shortPrompt":null})",
         {{"Foundation", {"notes.txt", "_profile.txt", ".png"}}, {"Shots", {"c.gif"}}},
         "Cleo",
         "",
         std::nullopt,
         {},
         {"Shots%2Fc.gif"},
         {}},
        {"Dora",
         R"({"name":"Dora X","shortPrompt":"p"} {})",
         {},
         "Dora",
         "",
         std::nullopt,
         {},
         {},
         {}},
        {"Emil",
         "{\"name\":\"Emil\"}",
         {{"", {"Foundation"}}},
         "Emil",
         "",
         std::nullopt,
         {},
         {},
         {}},
    };

    // A generic lambda, so that persons and locations run through the same checks. Equal sizes
    // plus a match for each case mean that the scan returned these items and no more.
    const auto check = [&]<class Item>(const std::vector<Item>& items, const fs::path& category) {
        ASSERT_EQ(items.size(), cases.size());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.folder);
            // Items arrive in the order the system lists the folders, so they are looked up by
            // expected name. That works because the five expected names differ.
            const auto item = std::ranges::find(items, c.name, &Item::name);
            ASSERT_NE(item, items.end());
            const fs::path folder = category / c.folder;
            EXPECT_EQ(item->short_prompt, c.prompt);
            // Without an expected hero the field must be empty, not a URL of the bare folder.
            EXPECT_EQ(item->hero_image,
                      c.hero ? std::optional(url(folder, *c.hero)) : std::nullopt);
            EXPECT_EQ(item->angles, urls(folder, c.angles));
            EXPECT_EQ(item->shots, urls(folder, c.shots));
            EXPECT_EQ(item->foundation, urls(folder, c.foundation));
            // The record may name the item otherwise ("Vicki" says "Anna"): paths go by this.
            EXPECT_EQ(item->folder, c.folder);
        }
    };
    TempDir dir;
    for (const auto category : {"Characters", "Locations"}) {
        for (const auto& c : cases) {
            const fs::path folder = dir.path() / category / c.folder;
            fs::create_directories(folder);
            // A case without a record gets no _meta.json at all, which is a different situation
            // from a record that cannot be used.
            if (c.meta) write(folder / "_meta.json", *c.meta);
            for (const auto& [sub, entries] : c.contents) fill(folder / sub, entries);
        }
    }
    check(scan_persons((dir.path() / "Characters").string()), dir.path() / "Characters");
    check(scan_locations((dir.path() / "Locations").string()), dir.path() / "Locations");
}

// The links point to targets outside the category folders, so the targets themselves cannot show
// up as items.
TEST(ScanItems, OnlyFoldersNotNamedWithLeadingUnderscoreOrDotAreItemsInListingOrder) {
    TempDir dir;
    write(dir.path() / "elsewhere" / "a-file");
    fs::create_directories(dir.path() / "elsewhere" / "Target");
    std::vector<std::string> items;
    for (const auto category : {"Characters", "Locations", "Projects"}) {
        const fs::path folder = dir.path() / category;
        // Plain files are no items whatever they are called, not even a picture or a _meta.json
        // lying directly in the category folder.
        std::vector<std::string> entries = {"_archive/", ".hidden/", "notes.txt", "Zed.png",
                                            "_meta.json"};
        // Twenty folders, A to T, so that a scan which sorted its items would be unlikely to match
        // the system's listing order by chance.
        for (char c = 'A'; c <= 'T'; ++c) entries.push_back(std::string("Item ") + c + "/");
        fill(folder, entries);
        // A link to a folder is an item under the link's own name. The three links after it are
        // not: one leads nowhere, one leads to a file, and one has a leading underscore.
        fs::create_directory_symlink(dir.path() / "elsewhere" / "Target", folder / "Linked");
        fs::create_directory_symlink(dir.path() / "elsewhere" / "gone", folder / "Broken");
        fs::create_symlink(dir.path() / "elsewhere" / "a-file", folder / "FileLink");
        fs::create_directory_symlink(dir.path() / "elsewhere" / "Target", folder / "_LinkedAway");
    }
    // Derives the expected names from the real listing, keeping its order and dropping whatever is
    // no item.
    const auto expected = [&](const char* category) {
        std::vector<std::string> names;
        for (const auto& name : listing_order(dir.path() / category))
            if (name == "Linked" || name.starts_with("Item ")) names.push_back(name);
        // The 20 folders plus Linked. Without this count, a listing that came back short would
        // weaken the comparison unnoticed.
        EXPECT_EQ(names.size(), 21u);
        return names;
    };

    EXPECT_EQ(names_of(scan_persons((dir.path() / "Characters").string())), expected("Characters"));
    EXPECT_EQ(names_of(scan_locations((dir.path() / "Locations").string())), expected("Locations"));
    EXPECT_EQ(names_of(scan_projects((dir.path() / "Projects").string())), expected("Projects"));
}

// Projects differ from the other two categories: their record also carries links to persons and
// locations, and they have videos, which are given as plain names and not as URLs.
TEST(ScanProjects, TakeLinksFromTheRecordAndListShotsAndVideos) {
    struct Case {
        std::string folder;
        std::optional<std::string> meta;
        std::vector<std::pair<std::string, std::vector<std::string>>> contents;
        Project expected;  // shots below the item folder, encoded
    };
    // Night keeps the link to Nobody although no such person exists, and its Foundation folder is
    // ignored. Plain shows videos in byte order of their names, with ü after all ASCII. In Broken
    // the number among the persons voids the whole record, so the valid Harbour link is dropped
    // too, and its Videos is a file that yields nothing.
    const std::vector<Case> cases = {
        {"Night",
         R"({"name":"Night Shift","shortPrompt":"unused","personen":["Vicki","Nobody"],)"
         R"("orte":["Harbour"]})",
         {{"Shots", {"b.png", "a.png", "clip.mp4"}}, {"Foundation", {"f.png"}}},
         {"Night Shift",
          {"Vicki", "Nobody"},
          {"Harbour"},
          {"Shots%2Fa.png", "Shots%2Fb.png"},
          {},
          0,
          "Night"}},
        {"Plain",
         std::nullopt,
         {{"Videos",
           {"Intro.MP4", "B.mp4", "a.mp4", "\xC3\xBC.mov", "._x.mp4", "sub.mkv/", "bad\xFF.m4v",
            ".webm", "notes.txt", "still.png", "clip.mp4.part"}}},
         {"Plain",
          {},
          {},
          {},
          {"._x.mp4", "B.mp4", "Intro.MP4", "a.mp4", "bad\xEF\xBF\xBD.m4v", "sub.mkv",
           "\xC3\xBC.mov"},
          0,
          "Plain"}},
        {"Broken",
         R"({"name":"X","personen":[1],"orte":["Harbour"]})",
         {{"", {"Videos"}}},
         {"Broken", {}, {}, {}, {}, 0, "Broken"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path folder = dir.path() / c.folder;
        fs::create_directories(folder);
        if (c.meta) write(folder / "_meta.json", *c.meta);
        for (const auto& [sub, entries] : c.contents) fill(folder / sub, entries);
    }

    const auto projects = scan_projects(dir.path().string());
    ASSERT_EQ(projects.size(), cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Looked up by the name the record gives: the folder Night is found as Night Shift.
        const auto project = std::ranges::find(projects, c.expected.name, &Project::name);
        ASSERT_NE(project, projects.end());
        Project expected = c.expected;
        // The case holds short encoded paths because the temporary folder is not known until the
        // test runs. The full URLs go into a copy.
        expected.shots = urls(dir.path() / c.folder, c.expected.shots);
        expected.changed = project->changed;  // its own test below
        EXPECT_EQ(*project, expected);
    }
}

// Sets a path's modification time (links followed): `seconds` and `nanoseconds` past the epoch.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    // UTIME_OMIT leaves the access time alone, so just the modification time moves.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               {.tv_sec = seconds, .tv_nsec = nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// "Recently changed" as a user means it: a picture added to a gallery, a record edited, the
// item folder itself touched; the newest of those, to the millisecond.
TEST(ScanItems, ChangedIsTheNewestTimeOfTheItemFolderItsRecordAndItsPictureFolders) {
    constexpr std::int64_t base = 1'700'000'000;  // seconds
    struct Case {
        std::string category;
        std::string newest;     // below the item folder; "" the folder itself
        std::int64_t expected;  // milliseconds
    };
    // The expected value is 1700000050123: the moved time is 50 seconds past the base, and of its
    // 123,456,789 nanoseconds the whole 123 milliseconds remain.
    const std::vector<Case> cases = {
        {"Characters", "", (base + 50) * 1000 + 123},
        {"Characters", "_meta.json", (base + 50) * 1000 + 123},
        {"Characters", "Foundation", (base + 50) * 1000 + 123},
        {"Characters", "Angles", (base + 50) * 1000 + 123},
        {"Locations", "Shots", (base + 50) * 1000 + 123},
        {"Projects", "Shots", (base + 50) * 1000 + 123},
        {"Projects", "Videos", (base + 50) * 1000 + 123},
        // Neither a picture's own time (opened and saved in place) nor other folders count.
        {"Characters", "Shots/a.png", base * 1000},
        {"Characters", "Notes", base * 1000},
        {"Projects", "Foundation", base * 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category + " " + c.newest);
        TempDir dir;
        // The folder is called Renamed while the record says Item, so the single-item lookup below
        // can succeed only by folder name.
        const fs::path item = dir.path() / c.category / "Renamed";
        const bool project = c.category == "Projects";
        write(item / "_meta.json", R"({"name":"Item"})");
        // All five subfolders exist in every category, so a folder that should not count is really
        // there to be wrongly counted.
        for (const char* sub : {"Foundation", "Angles", "Shots", "Videos", "Notes"})
            fs::create_directories(item / sub);
        write(item / "Shots" / "a.png");
        // Runs after the last file is created, because adding an entry to a folder sets that
        // folder's time to now, which would be newer than anything set here.
        for (const char* path :
             {"Foundation", "Angles", "Shots", "Videos", "Notes", "_meta.json", "Shots/a.png", ""})
            set_mtime(item / path, base);
        // Exactly one path is now newer than the rest, so the result shows whether that path
        // counts.
        set_mtime(item / c.newest, base + 50, 123'456'789);

        const Structure structure = scan_library(dir.path().string());
        // Persons and locations share one type and can be picked in a single expression. Projects
        // are another type and need their own branch.
        const std::int64_t changed =
            project
                ? structure.projekte.at(0).changed
                : (c.category == "Characters" ? structure.personen : structure.orte).at(0).changed;
        EXPECT_EQ(changed, c.expected);
        const std::string key = project                      ? "projekte"
                                : c.category == "Characters" ? "personen"
                                                             : "orte";
        // The outer layer tells an error from an answer, the inner one a missing item from a found
        // one. The single-item path must agree with the whole scan on the time.
        const auto one = scan_item_json(dir.path().string(), key, "Renamed");
        ASSERT_TRUE(one.has_value() && one->has_value());
        EXPECT_EQ(nlohmann::json::parse(**one).at("changed"), c.expected);
    }

    // Only the item folder is left to read: its time alone.
    TempDir dir;
    const fs::path bare = dir.path() / "Characters" / "Bare";
    fs::create_directories(bare);
    // 999,999 nanoseconds are just short of a millisecond. The expected base * 1000 shows that the
    // rest is cut off, not rounded up.
    set_mtime(bare, base, 999'999);
    EXPECT_EQ(scan_library(dir.path().string()).personen.at(0).changed, base * 1000);
}

TEST(ScanLibrary, NamesThatAreNotUtf8AreTakenWithReplacementCharacters) {
    TempDir dir;
    // 0xFE cannot occur in UTF-8, and the 0xC3 used below starts a sequence that never continues.
    // Each such byte becomes one replacement character, EF BF BD.
    const fs::path character = dir.path() / "Characters" / "Bad\xFE";
    fill(character / "Foundation", {"x\xFF.png"});
    fill(dir.path() / "Projects" / "P\xC3" / "Videos", {"v\xC3.mp4"});

    const Structure structure = scan_library(dir.path().string());
    ASSERT_EQ(structure.personen.size(), 1u);
    EXPECT_EQ(structure.personen[0].name, "Bad\xEF\xBF\xBD");
    // The URL is encoded from the replaced text, so the single byte 0xFF appears in it as
    // %EF%BF%BD.
    EXPECT_EQ(structure.personen[0].hero_image,
              url(dir.path(), "Characters%2FBad%EF%BF%BD%2FFoundation%2Fx%EF%BF%BD.png"));
    ASSERT_EQ(structure.projekte.size(), 1u);
    EXPECT_EQ(structure.projekte[0].name, "P\xEF\xBF\xBD");
    EXPECT_EQ(structure.projekte[0].videos, std::vector<std::string>{"v\xEF\xBF\xBD.mp4"});
}

TEST(ScanLibrary, ACategoryFolderThatIsAFileOrMissingLeavesTheOthersScanned) {
    TempDir dir;
    // Characters is a file here and Locations is missing. Both give empty lists without an error,
    // and Projects is still read.
    write(dir.path() / "Characters");
    fs::create_directories(dir.path() / "Projects" / "Night");

    const Structure structure = scan_library(dir.path().string());
    EXPECT_EQ(structure.personen, std::vector<Person>{});
    EXPECT_EQ(structure.orte, std::vector<Location>{});
    ASSERT_EQ(structure.projekte.size(), 1u);
    EXPECT_EQ(structure.projekte[0].name, "Night");
    EXPECT_EQ(structure.projekte[0].folder, "Night");
}

TEST(ScanStructure, ReadsTheSavedRootFolderAfreshOnEveryCall) {
    for (const std::optional<std::string>& saved : {std::optional<std::string>(), {""}}) {
        // An empty root folder would mean whatever folder the process runs in.
        FreshHome home;
        // Each round has a fresh home, so the first one really runs with nothing saved and the
        // second sees just its own setting.
        if (saved) save_config(*saved);
        EXPECT_EQ(scan_structure(), std::unexpected("No root folder set"));
    }
    FreshHome home;
    TempDir dir;
    const fs::path root = dir.path() / "Library";
    save_config(root.string());
    // A root that is saved but missing on disk is an empty library, not an error, unlike a root
    // that was never saved.
    EXPECT_EQ(scan_structure(), Structure{}) << "missing root folder";
    fs::create_directory(root);
    EXPECT_EQ(scan_structure(), Structure{}) << "empty root folder";
    // The folder appears without another save_config, so finding it shows that the disk is read
    // again on each call.
    fs::create_directories(root / "Locations" / "Harbour");
    const auto scanned = scan_structure();
    ASSERT_TRUE(scanned.has_value());
    ASSERT_EQ(scanned->orte.size(), 1u) << "a change outside shows at the next call";
    EXPECT_EQ(scanned->orte[0].folder, "Harbour");
}

TEST(ScanItemJson, EachItemIsItsPartOfTheWholeScanAndNothingElseIsAnItem) {
    TempDir dir;
    const fs::path root = dir.path();
    // Quotes and a newline in the record make the comparisons below depend on escaping too.
    write(root / "Characters" / "Vicki" / "_meta.json", R"({"name":"Vee \"V\"","shortPrompt":"a\nb"})");
    fill(root / "Characters" / "Vicki" / "Foundation", {"b.png", "A.png"});
    fill(root / "Characters" / "Vicki" / "Shots", {"Zoë.png", "old.png/"});
    fill(root / "Characters" / "Bad\xFE" / "Angles", {"x\xFF.png"});
    fill(root / "Characters" / "_x" / "Shots", {"a.png"});
    fill(root / "Characters" / ".x" / "Shots", {"a.png"});
    write(root / "Characters" / "loose.txt");
    fill(root / "Locations" / "Harbour" / "Shots", {"dock.jpg"});
    // Pier leads to Harbour and is an item of its own, while Broken leads nowhere and is none.
    fs::create_directory_symlink(root / "Locations" / "Harbour", root / "Locations" / "Pier");
    fs::create_symlink(root / "nowhere", root / "Locations" / "Broken");
    write(root / "Projects" / "Night" / "_meta.json", R"({"name":"Night Shift","personen":["Vee"]})");
    fill(root / "Projects" / "Night" / "Shots", {"s.png"});
    fill(root / "Projects" / "Night" / "Videos", {"b.mp4", "A.mov"});

    // Scanned once, before the items are asked for singly, so both views describe the same
    // unchanged folders.
    const std::string whole = to_json(scan_library(root.string()));
    const auto structure = nlohmann::json::parse(whole);
    for (const Category& category : categories) {
        SCOPED_TRACE(category.key);
        // Position among the items of this category. It moves on only for real items and so
        // matches the index in the JSON array.
        std::size_t at = 0;
        for (const std::string& name : listing_order(root / category.folder)) {
            // Restates the rule for items independently of the scan. is_directory follows links,
            // so Pier passes and Broken does not.
            if (name == "." || name == ".." || name.starts_with('_') || name.starts_with('.') ||
                !fs::is_directory(root / category.folder / name))
                continue;
            SCOPED_TRACE(name);
            // The raw name from the disk is passed, invalid bytes included. The lookup goes by
            // those bytes, and only the reported folder is made valid UTF-8.
            const auto item = scan_item_json(root.string(), category.key, name);
            ASSERT_TRUE(item.has_value() && item->has_value());
            // The item's text must occur in the whole answer byte for byte. The parsed comparison
            // after it ties the text to the right position.
            EXPECT_NE(whole.find(**item), std::string::npos) << **item;
            EXPECT_EQ(nlohmann::json::parse(**item), structure[std::string(category.key)].at(at));
            EXPECT_EQ(nlohmann::json::parse(**item).at("folder"), to_utf8_lossy(name));
            ++at;
        }
        // The scan holds no more items than the loop found.
        EXPECT_EQ(at, structure[std::string(category.key)].size());
    }

    struct Case {
        std::string_view category;
        std::string_view name;
    };
    // The category is valid in each case, so the answer is "no such item" and not an error.
    // Vicki/Shots is a real folder but a name with a slash is refused, and Vicki exists among the
    // persons but not among the locations.
    for (const Case c : std::vector<Case>{{"personen", "Nobody"},
                                          {"personen", "_x"},
                                          {"personen", ".x"},
                                          {"personen", ".."},
                                          {"personen", "."},
                                          {"personen", ""},
                                          {"personen", "Vicki/Shots"},
                                          {"personen", "a/b"},
                                          {"personen", "loose.txt"},
                                          {"orte", "Broken"},
                                          {"orte", "Vicki"},
                                          {"projekte", "Harbour"}}) {
        SCOPED_TRACE(std::string(c.category) + " " + std::string(c.name));
        const auto item = scan_item_json(root.string(), c.category, c.name);
        ASSERT_TRUE(item.has_value()) << item.error();
        EXPECT_EQ(*item, std::nullopt);
    }
    EXPECT_EQ(scan_item_json(root.string(), "things", "Vicki"),
              std::unexpected(std::string(unknown_category_error)));
    // The category is named by its key, personen, so the folder name Characters is as unknown as
    // any other word.
    EXPECT_EQ(scan_item_json(root.string(), "Characters", "Vicki"),
              std::unexpected(std::string(unknown_category_error)));
}

}  // namespace
}  // namespace quorivane
