// The search index over real library folders holding small PNG pictures with A1111
// "parameters" texts: what it finds and how (words, prefix, phrase, case, accents, words of
// the shared text and of the picture's own together), the URLs it gives against the scan's,
// incremental updates, texts shared by pictures (kept once, gone with their last picture),
// removal, a changed root, damaged and old database files, hostile query text, the order
// (newest first) and limit, and the JSON of its answer.
#include "library/search_index.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "library/asset_url.hpp"
#include "library/index_ranking.hpp"
#include "library/index_schema.hpp"
#include "library/index_update.hpp"
#include "library/scan.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using sqlite::Transaction;
using testing::TempDir;
using testing::write;

// The text an A1111 picture carries: the prompt, a negative prompt line and a line of settings.
// Pictures made with the defaults differ in nothing but the prompt, so two with equal prompts
// carry equal texts.
std::string parameters(std::string_view prompt, std::string_view negative = "blurry",
                       std::string_view seed = "123", std::string_view model = "basemodel") {
    return std::string(prompt) + "\nNegative prompt: " + std::string(negative) +
           "\nSteps: 20, Sampler: Euler a, CFG scale: 7, Seed: " + std::string(seed) +
           ", Size: 3x2, Model: " + std::string(model);
}

// The file's size follows the text, so prompts of equal length give files of equal size when the
// other fields match.
void picture(const fs::path& path, std::string_view prompt, std::string_view negative = "blurry",
             std::string_view seed = "123", std::string_view model = "basemodel") {
    write(path, testing::png_with_text("parameters", parameters(prompt, negative, seed, model)));
}

// Sets the picture's modification time to `seconds` after 2024-01-01.
void set_time(const fs::path& path, std::int64_t seconds) {
    // Leaves the access time alone and sets whole seconds, so two pictures given different values
    // have a definite order.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'704'067'200 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One number the index's file answers to `sql` (read through a connection of its own).
std::int64_t count_in(const fs::path& index_path, const char* sql) {
    // A separate read-only connection sees what has been committed, not what the index under test
    // might still hold open. The -1 returned on failure cannot be mistaken for a count.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(index_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    // The statement goes first, because sqlite3_close refuses a connection that still has one. The
    // error message above is read before either, while the connection still holds it.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Whether both full-text tables agree with the rows they index (FTS5's integrity check).
void expect_full_text_in_step(const fs::path& index_path) {
    // Opened for writing although nothing is changed, because FTS5 takes its check as an INSERT.
    // The 1 in the rank column has it compare the index with the rows it covers as well as with
    // itself.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(index_path.c_str(), &db), SQLITE_OK);
    for (const char* check :
         {"INSERT INTO text_search(text_search, rank) VALUES ('integrity-check', 1)",
          "INSERT INTO picture_search(picture_search, rank) VALUES ('integrity-check', 1)"})
        EXPECT_EQ(sqlite3_exec(db, check, nullptr, nullptr, nullptr), SQLITE_OK)
            << check << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The index lies beside the root, not inside it, so its files are never part of the scanned
// library. The folder dir must be declared first, since the two paths are built from it. The cache
// folder does not exist yet; opening the index makes it.
struct Library {
    TempDir dir;
    fs::path root = dir.path() / "Library";
    fs::path index_path = dir.path() / "cache" / "index.sqlite3";
};

// The error text is evaluated only if the check fails. That matters because an expected which
// holds a value has no error to read.
SearchIndex open_index(const fs::path& path) {
    auto index = SearchIndex::open(path.string());
    EXPECT_TRUE(index.has_value()) << index.error();
    return std::move(*index);
}

// A failed assertion returns from this helper alone; the calling test goes on and reports its own
// failures too.
void update(SearchIndex& index, const fs::path& root) {
    auto updated = index.update(root.string());
    ASSERT_TRUE(updated.has_value()) << updated.error();
}

// A failed search is reported and then treated as one that found nothing, so the test can go on
// comparing.
SearchResults search(SearchIndex& index, std::string_view query) {
    auto found = index.search(query);
    EXPECT_TRUE(found.has_value()) << found.error();
    return found.value_or(SearchResults{});
}

// "category:item name" of each picture found.
std::set<std::string> item_names(const SearchResults& results) {
    // A set drops order and duplicates. Tests about order or limits therefore read the pictures
    // themselves.
    std::set<std::string> names;
    for (const auto& found : results.pictures) names.insert(found.category + ":" + found.item);
    return names;
}

std::set<std::string> file_names(const SearchResults& results) {
    std::set<std::string> names;
    for (const auto& found : results.pictures) names.insert(fs::path(found.path).filename());
    return names;
}

// Every asset URL scan_library gives for the library under `root`.
std::set<std::string> scanned_urls(const fs::path& root) {
    // Collects what the page would be given, as the reference for the URLs of the index.
    // Foundation pictures come in through the hero image, the first of them, which suffices for a
    // library with one Foundation picture per character.
    std::set<std::string> urls;
    const Structure structure = scan_library(root.string());
    auto add = [&](const std::vector<std::string>& list) { urls.insert(list.begin(), list.end()); };
    for (const auto* items : {&structure.personen, &structure.orte})
        for (const auto& item : *items) {
            if (item.hero_image) urls.insert(*item.hero_image);
            add(item.angles);
            add(item.shots);
        }
    for (const auto& project : structure.projekte) add(project.shots);
    return urls;
}

// A small library: a character whose record renames it, a location without a record, a
// project linking both, hidden folders beside them, and pictures of every gallery.
void write_library(const fs::path& root) {
    // The folder is Vicki and the record says Victoria, so a test can tell whether a result
    // carries the folder or the shown name. The space, the # and the ë in the picture names need
    // encoding in a URL.
    const fs::path vicki = root / "Characters" / "Vicki";
    write(vicki / "_meta.json", R"({"name":"Victoria","shortPrompt":"red hair, Café owner"})");
    picture(vicki / "Foundation" / "portrait 1.png", "a knight in shining armour");
    picture(vicki / "Angles" / "side.png", "side view of a woman", "lowres", "456", "dreamshaper");
    // The text file says knight but is no picture, so it must not turn up in a search for that
    // word.
    write(vicki / "Foundation" / "_profile.txt", "knight");
    // Has a picture's extension but no readable content, so its file name is all there is to find
    // it by.
    write(root / "Locations" / "Harbour" / "Shots" / "dock #2.jpg", "not a picture");
    const fs::path night = root / "Projects" / "Night Shift";
    write(
        night / "_meta.json",
        R"({"name":"Night Shift","shortPrompt":"unseen","personen":["Victoria"],"orte":["Harbour"]})");
    picture(night / "Shots" / "Zoë.png", "rainy street at night");
    // Folders that are not a picture gallery of their category: the scan lists neither.
    picture(night / "Videos" / "still.png", "a reel of film");
    picture(night / "Foundation" / "base.png", "a reel of film");
    picture(vicki / "Videos" / "still.png", "a reel of film");
    picture(root / "Characters" / "_archive" / "Shots" / "old.png", "a knight of old");
    picture(root / "Characters" / ".hidden" / "Shots" / "h.png", "a knight hidden");
    // Lies directly in the category folder and so belongs to no item.
    write(root / "Characters" / "loose.png", "");
}

// Runs one library through many queries, then checks that a found picture carries the same URL,
// names and path as the scan gives.
TEST(SearchIndex, FindsItemsAndPicturesAsTheScanShowsThem) {
    Library library;
    write_library(library.root);
    auto index = open_index(library.index_path);
    update(index, library.root);

    // All words of a query must match, in any order and letter case, and the last may be just the
    // beginning of a word. So "shining kni" finds the portrait but "kni shining" does not, as kni
    // is then a whole word.
    struct Case {
        std::string query;
        std::set<std::string> pictures;
    };
    const std::vector<Case> cases = {
        {"knight", {"portrait 1.png"}},
        {"KNIGHT Shining", {"portrait 1.png"}},
        {"kni", {"portrait 1.png"}},  // the last word is also a prefix
        {"shining kni", {"portrait 1.png"}},
        {"kni shining", {}},                         // only the last one
        {"\"shining armour\"", {"portrait 1.png"}},  // a phrase
        {"\"armour shining\"", {}},
        {"\"shining armour", {"portrait 1.png"}},  // unbalanced: words
        // Pictures are not found by their item's name, short prompt or links: the page
        // finds items itself.
        {"cafe", {}},
        {"CAFÉ OWNER", {}},
        {"victoria", {}},
        {"vicki", {}},
        {"harbour", {}},
        {"unseen", {}},
        {"456", {"side.png"}},          // seed
        {"dreamshaper", {"side.png"}},  // model
        {"lowres", {"side.png"}},       // negative prompt
        {"blurry", {"portrait 1.png", "Zoë.png"}},
        {"dock", {"dock #2.jpg"}},  // unreadable: found by file name
        {"zoe", {"Zoë.png"}},
        {"rainy night", {"Zoë.png"}},
        {"reel", {}},  // only the scan's galleries
        {"old", {}},   // hidden items are not indexed
        {"hidden", {}},
        {"", {}},
        {" \t\n ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const SearchResults found = search(index, c.query);
        EXPECT_EQ(file_names(found), c.pictures);
    }

    // Each picture as the scan gives it: its URL byte for byte, its path, its item and folder.
    const std::set<std::string> urls = scanned_urls(library.root);
    const std::string vicki = (library.root / "Characters" / "Vicki").string();
    // A single letter also works as a prefix, so the first query reaches several pictures at once.
    // The other two bring in the names that need encoding.
    for (std::string_view query : {"a", "dock", "zoe"})
        for (const FoundPicture& p : search(index, query).pictures) {
            SCOPED_TRACE(p.path);
            EXPECT_TRUE(urls.contains(p.url)) << p.url;
            // Decoding the URL must give back the path, so the two fields can never point to
            // different files.
            EXPECT_EQ(percent_decode(p.url.substr(asset_url_prefix.size())), p.path);
            EXPECT_TRUE(fs::exists(p.path));
        }
    // Compares the complete record, so that both names of the item are pinned: Victoria as shown,
    // and Vicki, the folder.
    EXPECT_EQ(
        search(index, "knight").pictures,
        (std::vector<FoundPicture>{{asset_url(vicki + "/Foundation/portrait 1.png"),
                                    vicki + "/Foundation/portrait 1.png", "personen", "Victoria",
                                    "Foundation", "a knight in shining armour", "Vicki"}}));
    // Each picture names its item as the scan shows it (the record's name) and its item's
    // folder: the page finds the item by it.
    EXPECT_EQ(item_names(search(index, "blurry")),
              (std::set<std::string>{"personen:Victoria", "projekte:Night Shift"}));
    // A picture without readable text is still a full result, with an empty prompt.
    const auto dock = search(index, "dock").pictures;
    ASSERT_EQ(dock.size(), 1u);
    EXPECT_EQ(dock[0].category, "orte");
    EXPECT_EQ(dock[0].item, "Harbour");
    EXPECT_EQ(dock[0].folder, "Shots");
    EXPECT_EQ(dock[0].prompt, "");
}

// Pictures of the generators that keep JSON (SwarmUI, Fooocus) or InvokeAI 2.x's texts are
// found by their prompts, models and seeds as A1111's are.
TEST(SearchIndex, FindsPicturesOfEveryGeneratorByTheirPrompts) {
    Library library;
    const fs::path angles = library.root / "Characters" / "Vicki" / "Angles";
    // The prompts lie one level down, under sui_image_params, and the seed is a JSON number. It
    // must be searchable by its digits like any other word.
    write(angles / "swarm.png",
          testing::png_with_text(
              "parameters",
              R"({"sui_image_params": {"prompt": "lighthouse at dusk", "negativeprompt": "fog",)"
              R"( "model": "swarmmodel", "seed": 697543491, "steps": 20}})"));
    // The same key as A1111 uses, but the value is JSON, so the content has to decide how it is
    // read. The seed is a string here.
    write(angles / "fooocus.png",
          testing::png_with_text(
              "parameters",
              R"({"base_model": "juggernaut", "metadata_scheme": "fooocus", "negative_prompt": "",)"
              R"( "prompt": "a red fox", "seed": "5490336467812447185", "steps": 30})"));
    // Another key, and the prompt is a list of weighted parts. The bracketed lowres is found as
    // well as the words outside the brackets.
    write(angles / "invoke.png",
          testing::png_with_text(
              "sd-metadata",
              R"({"model_weights": "stable-diffusion-1.5", "app_version": "2.2.4", "image": )"
              R"({"prompt": [{"prompt": "an owl [lowres]", "weight": 1.0}], "seed": 42}})"));
    auto index = open_index(library.index_path);
    update(index, library.root);
    const std::pair<std::string, std::set<std::string>> cases[] = {
        {"lighthouse", {"swarm.png"}}, {"swarmmodel", {"swarm.png"}},
        {"697543491", {"swarm.png"}},  {"fog", {"swarm.png"}},
        {"red fox", {"fooocus.png"}},  {"juggernaut", {"fooocus.png"}},
        {"owl", {"invoke.png"}},       {"lowres", {"invoke.png"}},
        {"stable", {"invoke.png"}},
    };
    for (const auto& [query, pictures] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(file_names(search(index, query)), pictures);
    }
}

TEST(SearchIndex, ReadsAPictureAgainOnlyWhenItsSizeOrModificationTimeChanged) {
    Library library;
    const fs::path portrait = library.root / "Characters" / "Vicki" / "Shots" / "p.png";
    picture(portrait, "a knight at dawn");
    picture(library.root / "Characters" / "Vicki" / "Shots" / "q.png", "a horse");
    auto index = open_index(library.index_path);

    // Records each progress call as read and total. An empty list afterwards means that no picture
    // was opened, which is how the test sees what was skipped.
    std::vector<std::pair<std::size_t, std::size_t>> told;
    auto progress = [&](std::size_t read, std::size_t total) { told.emplace_back(read, total); };
    auto update_told = [&] {
        told.clear();
        auto updated = index.update(library.root.string(), progress);
        EXPECT_TRUE(updated.has_value()) << updated.error();
        return told;
    };
    using Told = std::vector<std::pair<std::size_t, std::size_t>>;
    // One report covers both pictures: two read out of two.
    EXPECT_EQ(update_told(), (Told{{2, 2}}));
    EXPECT_EQ(update_told(), Told{});  // nothing changed: nothing read

    // Another text of the same length, with the old modification time: not read again.
    struct stat before {};
    ASSERT_EQ(::stat(portrait.c_str(), &before), 0);
    // Knight and dragon have six letters each, so the file keeps its size. With the old time put
    // back, size and time both match what the index remembers.
    picture(portrait, "a dragon at dawn");
    const timespec old_times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, portrait.c_str(), old_times, 0), 0);
    EXPECT_EQ(update_told(), Told{});
    // The index still answers with the old prompt. Size and time are all it compares, so a change
    // that keeps both goes unnoticed.
    EXPECT_EQ(file_names(search(index, "knight")), std::set<std::string>{"p.png"});
    EXPECT_TRUE(search(index, "dragon").pictures.empty());

    // A newer modification time: read again.
    timespec new_times[2] = {before.st_atim, before.st_mtim};
    // One nanosecond is enough to count as a change. The remainder keeps the value below a second,
    // because utimensat refuses anything larger; 999,999,999 wraps to 0, which also differs.
    new_times[1].tv_nsec = (new_times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, portrait.c_str(), new_times, 0), 0);
    // One picture out of one: the total counts what has to be read, not everything in the library.
    EXPECT_EQ(update_told(), (Told{{1, 1}}));
    EXPECT_TRUE(search(index, "knight").pictures.empty());
    EXPECT_EQ(file_names(search(index, "dragon")), std::set<std::string>{"p.png"});

    // Another size with the same time: read again.
    picture(portrait, "a much longer dragon prompt at dawn");
    // The same time as at the last update is set again, so the size is the only thing that
    // differs.
    ASSERT_EQ(::utimensat(AT_FDCWD, portrait.c_str(), new_times, 0), 0);
    EXPECT_EQ(update_told(), (Told{{1, 1}}));
    EXPECT_EQ(file_names(search(index, "longer")), std::set<std::string>{"p.png"});

    // A new record: the item's name changes without reading pictures.
    write(library.root / "Characters" / "Vicki" / "_meta.json", R"({"name":"Viktoria"})");
    EXPECT_EQ(update_told(), Told{});
    EXPECT_EQ(item_names(search(index, "dawn")), std::set<std::string>{"personen:Viktoria"});
    // The horse picture has not been read since the first update, yet it carries the new name, so
    // names follow the record for all pictures of the item.
    EXPECT_EQ(search(index, "horse").pictures.at(0).item, "Viktoria");
}

// A caller may show progress on each call, so calls must stay few in a large library, and the last
// one must still report completion.
TEST(SearchIndex, ProgressIsThrottledAndEndsWithEverythingRead) {
    Library library;
    for (int i = 0; i < 1234; ++i)
        picture(library.root / "Locations" / "Field" / "Shots" / ("f" + std::to_string(i) + ".png"),
                "grass");
    auto index = open_index(library.index_path);
    std::vector<std::size_t> reads;
    auto updated = index.update(library.root.string(), [&](std::size_t read, std::size_t total) {
        // The total is fixed before reading starts and stays the same in each report.
        EXPECT_EQ(total, 1234u);
        reads.push_back(read);
    });
    ASSERT_TRUE(updated.has_value()) << updated.error();
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(std::ranges::is_sorted(reads));
    EXPECT_EQ(reads.back(), 1234u);
    // 1234 / 100 + 2 is 14, so at most 13 reports are allowed: one for each full hundred, which
    // makes 12, and the final one.
    EXPECT_LT(reads.size(), 1234u / 100 + 2);
}

TEST(SearchIndex, WhatIsGoneFromDiskLeavesTheIndex) {
    Library library;
    write_library(library.root);
    picture(library.root / "Characters" / "Vicki" / "Shots" / "extra.png", "a knight extra");
    auto index = open_index(library.index_path);
    update(index, library.root);
    EXPECT_EQ(file_names(search(index, "knight")),
              (std::set<std::string>{"portrait 1.png", "extra.png"}));

    // Three ways for pictures to go: a single file removed, a whole item removed, and an item
    // renamed with a leading underscore, which stops it from being an item.
    fs::remove(library.root / "Characters" / "Vicki" / "Shots" / "extra.png");
    fs::remove_all(library.root / "Locations" / "Harbour");
    fs::rename(library.root / "Projects" / "Night Shift",
               library.root / "Projects" / "_Night Shift");
    update(index, library.root);
    EXPECT_EQ(file_names(search(index, "knight")), std::set<std::string>{"portrait 1.png"});
    EXPECT_TRUE(search(index, "dock").pictures.empty());
    EXPECT_TRUE(search(index, "rainy").pictures.empty());
    EXPECT_EQ(item_names(search(index, "blurry")), std::set<std::string>{"personen:Victoria"});

    // A moved item is found at its new place.
    fs::rename(library.root / "Characters" / "Vicki", library.root / "Characters" / "Vic");
    update(index, library.root);
    const auto moved = search(index, "knight").pictures;
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].path,
              (library.root / "Characters" / "Vic" / "Foundation" / "portrait 1.png").string());

    // The whole library gone: nothing is found.
    fs::remove_all(library.root);
    // A missing root is not an error for an update; it just leaves the index with nothing in it.
    update(index, library.root);
    EXPECT_EQ(search(index, "a"), SearchResults{});
}

TEST(SearchIndex, UpdateItemBringsOneItemInLine) {
    Library library;
    write_library(library.root);
    auto index = open_index(library.index_path);
    update(index, library.root);

    // Changes one item in three ways at once, a picture added, one removed and a new record, and
    // adds a picture to another item that must go unnoticed.
    const fs::path vicki = library.root / "Characters" / "Vicki";
    picture(vicki / "Shots" / "new.png", "a brand new knight");
    fs::remove(vicki / "Angles" / "side.png");
    write(vicki / "_meta.json", R"({"name":"Vee","shortPrompt":"tall"})");
    picture(library.root / "Locations" / "Harbour" / "Shots" / "boat.png", "a boat");
    ASSERT_TRUE(index.update_item(library.root.string(), "personen", "Vicki").has_value());
    EXPECT_EQ(file_names(search(index, "knight")),
              (std::set<std::string>{"portrait 1.png", "new.png"}));
    EXPECT_TRUE(search(index, "side").pictures.empty());
    EXPECT_EQ(item_names(search(index, "knight")), std::set<std::string>{"personen:Vee"});
    // The boat is on disk but not in the index until its own item or the whole library is updated.
    EXPECT_TRUE(search(index, "boat").pictures.empty());  // another item: untouched

    fs::remove_all(vicki);
    // Updating an item whose folder is gone removes its pictures, so a caller can use the same
    // call after a deletion.
    ASSERT_TRUE(index.update_item(library.root.string(), "personen", "Vicki").has_value());
    EXPECT_EQ(search(index, "knight"), SearchResults{});
    EXPECT_EQ(search(index, "tall"), SearchResults{});

    // Names the scan never lists as items change nothing; an unknown category fails.
    for (std::string_view name : {"", "..", ".", "a/b", "_archive", ".hidden", "Harbour/Shots"})
        EXPECT_TRUE(index.update_item(library.root.string(), "orte", name).has_value()) << name;
    EXPECT_EQ(item_names(search(index, "dock")), std::set<std::string>{"orte:Harbour"});
    EXPECT_EQ(item_names(search(index, "rainy")), std::set<std::string>{"projekte:Night Shift"});
    EXPECT_EQ(index.update_item(library.root.string(), "things", "Vicki").error(),
              unknown_category_error);
}

TEST(SearchIndex, AnotherRootEmptiesTheIndexFirst) {
    Library library;
    write_library(library.root);
    const fs::path other = library.dir.path() / "Other";
    picture(other / "Characters" / "Ines" / "Shots" / "i.png", "a lighthouse keeper");
    auto index = open_index(library.index_path);
    update(index, library.root);
    // The index serves one root at a time. Nothing of the first library remains, although its
    // folders still exist on disk.
    update(index, other);
    EXPECT_EQ(search(index, "knight"), SearchResults{});
    EXPECT_EQ(search(index, "victoria"), SearchResults{});
    EXPECT_EQ(file_names(search(index, "lighthouse")), std::set<std::string>{"i.png"});
    EXPECT_EQ(item_names(search(index, "lighthouse")), std::set<std::string>{"personen:Ines"});

    // One item of another root empties it too.
    ASSERT_TRUE(index.update_item(library.root.string(), "personen", "Vicki").has_value());
    EXPECT_EQ(search(index, "lighthouse"), SearchResults{});
    EXPECT_EQ(file_names(search(index, "knight")), std::set<std::string>{"portrait 1.png"});
}

TEST(SearchIndex, ADamagedOrOldDatabaseIsRebuilt) {
    struct Case {
        // The field spoil replaces the database file of a filled index. The field set_aside tells
        // whether the old bytes must afterwards be kept under the .damaged name.
        std::string name;
        std::function<void(const fs::path&)> spoil;
        bool set_aside;
    };
    // Files that are no database at all are kept aside. An old version is a sound database and
    // SQLite takes an empty file for an empty one, so both are rebuilt without keeping a copy.
    const std::vector<Case> cases = {
        {"garbage bytes", [](const fs::path& path) { write(path, std::string(5000, 'x')); }, true},
        {"a few bytes", [](const fs::path& path) { write(path, "junk"); }, true},
        {"an old schema version",
         [](const fs::path& path) {
             // The file is removed so that SQLite starts a new one. Its pictures table has other
             // columns than the index needs, which would make queries fail if the version number
             // were not checked.
             fs::remove(path);
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db,
                                    "CREATE TABLE pictures(path TEXT);"
                                    "INSERT INTO pictures VALUES ('knight');"
                                    "PRAGMA user_version=99;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         },
         false},
        {"an empty file", [](const fs::path& path) { write(path, ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        write_library(library.root);
        {
            // The inner block closes the index before its file is replaced underneath it.
            auto index = open_index(library.index_path);
            update(index, library.root);
        }
        // Leftover write-ahead files belong to the old database, and SQLite could apply them to
        // the file that spoil puts in its place.
        fs::remove(library.index_path.string() + "-wal");
        fs::remove(library.index_path.string() + "-shm");
        c.spoil(library.index_path);
        const std::string spoiled = testing::contents(library.index_path);
        // An earlier .damaged file is already there. It has to be replaced when a new file is set
        // aside, and left alone when none is.
        write(library.index_path.string() + ".damaged", "an older one");

        auto index = open_index(library.index_path);
        // A rebuilt index opens without an error but is empty, so pictures come back only with the
        // next update.
        EXPECT_EQ(search(index, "knight"), SearchResults{});
        update(index, library.root);
        EXPECT_EQ(file_names(search(index, "knight")), std::set<std::string>{"portrait 1.png"});
        EXPECT_EQ(testing::contents(library.index_path.string() + ".damaged"),
                  c.set_aside ? spoiled : "an older one");
    }
}

TEST(SearchIndex, MakesItsFolderForTheUserAlone) {
    Library library;
    const fs::path path = library.dir.path() / "a" / "b" / "index.sqlite3";
    // The returned index is dropped at once; what counts is the folders that opening it made.
    open_index(path);
    // Both missing levels must be private, not just the innermost one. The mask removes the file
    // type, so the permissions alone are compared.
    for (const fs::path& folder : {path.parent_path(), path.parent_path().parent_path()}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // A file stands where the folder should be. Opening reports this as an error value instead of
    // throwing.
    write(library.dir.path() / "file", "");
    EXPECT_FALSE(SearchIndex::open((library.dir.path() / "file" / "index.sqlite3").string()));
}

TEST(SearchIndex, QueryTextIsOnlyEverPlainWords) {
    Library library;
    const fs::path shots = library.root / "Characters" / "Ann" / "Shots";
    // Holds the words that query syntax is made of, such as near, or, col, prompt and drop, so a
    // query read as plain words finds this picture and one read as syntax would give another
    // result.
    picture(shots / "hostile.png", "near a b or c col x prompt x drop table pictures");
    picture(shots / "only-a.png", "a lone a");
    picture(shots / "x.png", "x marks the spot");
    auto index = open_index(library.index_path);
    update(index, library.root);

    using Files = std::set<std::string>;
    const Files hostile = {"hostile.png"};
    const Files with_x = {"hostile.png", "x.png"};
    std::string many_x;
    for (int i = 0; i < 2000; ++i) many_x += "x ";
    // Punctuation only separates words, and operators are words like any other. "a NOT b" finds
    // nothing because no picture says not, while "a OR b" needs all three words. "{prompt seed}:
    // x" fails for want of seed, and "mar" before a broken byte still works as a prefix of marks.
    const std::vector<std::pair<std::string, Files>> cases = {
        {"\"", {}},
        {"\"\"", {}},
        {"a\"b", hostile},  // the words a and b, next to each other
        {"*", {}},
        {"x*", with_x},
        {"NEAR(a b)", hostile},
        {"a OR b", hostile},  // "or" is a word that must match too
        {"a NOT b", {}},
        {"a AND lone", {}},
        {"-x", with_x},
        {"^x", with_x},
        {"col:x", hostile},     // the words col and x, not a column
        {"prompt:x", hostile},  // not the prompt column
        {"{prompt seed}: x", {}},
        {"'); DROP TABLE pictures;--", hostile},
        {"\"near a", hostile},
        {"marks \"the", {"x.png"}},
        {"(x", with_x},
        {"x)", with_x},
        {"x + marks", {"x.png"}},
        {std::string(100'000, 'a'), {}},
        {many_x, with_x},
        {"\xFF\xFE marks", {"x.png"}},
        {"mar\xC3", {"x.png"}},
        {std::string("x\0marks", 7), {"x.png"}},
    };
    for (const auto& [query, files] : cases) {
        // Two queries run to thousands of characters, so the trace shows just the beginning.
        SCOPED_TRACE(query.substr(0, 40));
        EXPECT_EQ(file_names(search(index, query)), files);
    }
    // The database is intact.
    update(index, library.root);
    EXPECT_EQ(file_names(search(index, "spot")), Files{"x.png"});
    EXPECT_EQ(item_names(search(index, "spot")), std::set<std::string>{"personen:Ann"});
}

TEST(SearchIndex, FindsTheNewestTwoHundredOfAllMatchesNewestFirst) {
    Library library;
    const fs::path angles = library.root / "Characters" / "Ann" / "Angles";
    // Times in another order than the names (and so than the order indexed); the picture
    // saying the word most often is the oldest.
    std::vector<std::pair<std::int64_t, std::string>> by_time;
    for (int i = 0; i < 210; ++i) {
        const std::string name = "a" + std::to_string(i) + ".png";
        picture(angles / name, "many");
        // 37 and 210 share no factor, so the 210 times are all different and run from 10 to 219.
        // Picture 1 gets 47 and picture 6 gets 22.
        const std::int64_t time = (i * 37) % 210 + 10;
        set_time(angles / name, time);
        by_time.emplace_back(time, name);
    }
    // Repeats the word, so an order by relevance would put it first. By time it is the oldest and
    // falls outside the limit.
    picture(angles / "most.png", "many many many");
    set_time(angles / "most.png", 0);
    // The newest picture of all, but it does not match. It must not use up one of the places.
    picture(library.root / "Characters" / "Ann" / "Shots" / "other.png", "few");
    set_time(library.root / "Characters" / "Ann" / "Shots" / "other.png", 1000);
    auto index = open_index(library.index_path);
    update(index, library.root);

    // Descending by time. Since no two times are equal, the order is fully determined and can be
    // compared exactly.
    std::ranges::sort(by_time, std::greater{});
    std::vector<std::string> newest;
    for (std::size_t i = 0; i < max_found_pictures; ++i) newest.push_back(by_time[i].second);
    std::vector<std::string> found;
    for (const FoundPicture& picture : search(index, "many").pictures)
        found.push_back(fs::path(picture.path).filename());
    EXPECT_EQ(found, newest);

    // A newer modification time brings a picture to the front.
    set_time(angles / "most.png", 2000);
    update(index, library.root);
    const auto pictures = search(index, "many").pictures;
    // The list stays at its limit: one picture came in at the front, so another fell off the end.
    ASSERT_EQ(pictures.size(), max_found_pictures);
    EXPECT_EQ(fs::path(pictures.front().path).filename(), "most.png");
}

// The finder takes one of two ways to the newest matches (going through all pictures newest
// first, or gathering the matches), and the first may give up for the second; each relative
// to how many are asked for. Every way answers what a plain look at every picture answers.
TEST(PictureFinder, AnswersTheNewestMatchesWhicheverWayItTakes) {
    Library library;
    const fs::path shots = library.root / "Characters" / "Ann" / "Shots";
    // 100 pictures, their times shuffled: 90 share one prompt, 10 another; the seed is 7000
    // for the 30 oldest, 8000 or 9000 (even or odd number) for the others.
    constexpr int count = 100;
    // 37 and 100 share no factor, so each picture has its own time from 0 to 99 and the newest
    // matches are never tied.
    const auto time_of = [](int i) { return (i * 37) % count; };
    const auto prompt_of = [](int i) {
        return i % 10 == 3 ? "a lighthouse keeper" : "a quiet harbour";
    };
    // The seed is a word of the picture itself, while the prompt is text shared by many. Tying
    // 7000 to the oldest 30 puts all its matches at the far end of a walk from the newest.
    const auto seed_of = [&](int i) {
        return time_of(i) < 30 ? "7000" : i % 2 == 0 ? "8000" : "9000";
    };
    // Three digits for each number, so p042 names one picture. Without the zeros, p4 would also be
    // the beginning of p42.
    const auto name_of = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.png", i);
        return std::string(name);
    };
    for (int i = 0; i < count; ++i) {
        picture(shots / name_of(i), prompt_of(i), "blurry", seed_of(i));
        set_time(shots / name_of(i), time_of(i));
    }
    // Works one level below SearchIndex, because the finder has to be asked with limits of the
    // test's choosing.
    auto db = index::open_database(library.index_path.string());
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(index::update_library(*db, library.root.string(), {}, {}).has_value());
    index::PictureFinder finder(*db);

    // The predicate states from the picture's number whether it matches, without using the index,
    // and so serves as an independent answer.
    struct Case {
        std::string query;
        std::function<bool(int)> matches;
    };
    const auto has = [](std::string_view text, std::string_view word) {
        return text.find(word) != std::string_view::npos;
    };
    // The cases range from all 100 pictures (png) to one (p042) and none. For 7000, a walk from
    // the newest passes 70 pictures before its first match. Others join a word of the shared
    // prompt with one of the picture's own, as in "keeper 9000".
    const std::vector<Case> cases = {
        {"harbour", [&](int i) { return has(prompt_of(i), "harbour"); }},
        {"lighthouse", [&](int i) { return has(prompt_of(i), "lighthouse"); }},
        {"7000", [&](int i) { return seed_of(i) == std::string("7000"); }},  // only old ones
        {"8000", [&](int i) { return seed_of(i) == std::string("8000"); }},
        {"png", [](int) { return true; }},
        {"keeper 9000",
         [&](int i) { return has(prompt_of(i), "keeper") && seed_of(i) == std::string("9000"); }},
        {"harbour 7000",
         [&](int i) { return has(prompt_of(i), "harbour") && seed_of(i) == std::string("7000"); }},
        {"png lighthouse", [&](int i) { return has(prompt_of(i), "lighthouse"); }},
        {"p042", [](int i) { return i == 42; }},
        {"quiet lighthouse", [](int) { return false; }},
        {"nowhere", [](int) { return false; }},
    };
    for (const Case& c : cases)
        for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
            SCOPED_TRACE(c.query + ", " + std::to_string(limit));
            std::vector<int> expected;
            for (int i = 0; i < count; ++i)
                if (c.matches(i)) expected.push_back(i);
            std::ranges::sort(expected, [&](int a, int b) { return time_of(a) > time_of(b); });
            // Takes the smaller number, because resize would otherwise add zeros, which stand for
            // picture 0.
            expected.resize(std::min(expected.size(), limit));
            std::vector<std::string> expected_names;
            for (const int i : expected) expected_names.push_back(name_of(i));

            // Keeps one read transaction open around the search, so all its queries see the same
            // state. It ends with each round of the loop.
            Transaction reading(*db, Transaction::Kind::read);
            auto found = finder.newest(index::query_terms(c.query, false), limit);
            ASSERT_TRUE(found.has_value()) << found.error();
            // The inner value must be there even for a query without matches: an empty list is an
            // answer, and a missing one would not be.
            ASSERT_TRUE(found->has_value());
            std::vector<std::string> names;
            for (const auto& picture : **found) names.push_back(picture.file);
            EXPECT_EQ(names, expected_names);
        }
}

TEST(SearchIndex, PicturesSharingATextShareOneCopyThatLeavesWithTheLast) {
    Library library;
    const fs::path shots = library.root / "Characters" / "Ann" / "Shots";
    const fs::path boats = library.root / "Locations" / "Bay" / "Shots";
    // One prompt, many seeds: one text.
    picture(shots / "a.png", "a lighthouse keeper", "blurry", "111");
    picture(shots / "b.png", "a lighthouse keeper", "blurry", "222");
    picture(boats / "c.png", "a lighthouse keeper", "blurry", "333");
    picture(boats / "d.png", "a red boat", "blurry", "444");
    write(shots / "e.png", "not a picture");  // no text at all
    auto index = open_index(library.index_path);
    update(index, library.root);
    const auto texts = [&] { return count_in(library.index_path, "SELECT count(*) FROM texts"); };
    // Five pictures, two texts: the lighthouse and the boat. The unreadable file adds none.
    EXPECT_EQ(texts(), 2);

    struct Case {
        std::string query;
        std::set<std::string> pictures;
    };
    // After each round of queries the full-text tables are checked as well, since leftovers in
    // them need not show up in a search.
    const auto expect = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            EXPECT_EQ(file_names(search(index, c.query)), c.pictures);
        }
        expect_full_text_in_step(library.index_path);
    };
    // The word keeper stands in the shared text and 222 belongs to b.png alone, so a query with
    // both must join the two sources. "boat 111" finds nothing because its words belong to
    // different pictures.
    expect({
        {"lighthouse", {"a.png", "b.png", "c.png"}},
        {"222", {"b.png"}},
        {"keeper 222", {"b.png"}},  // a word of the shared text and one of the picture's own
        {"222 keeper", {"b.png"}},
        {"png 111", {"a.png"}},
        {"boat 111", {}},
        {"\"lighthouse keeper\" 333", {"c.png"}},
        {"e", {"e.png"}},
    });

    // One picture changes to another prompt: the old text no longer finds it.
    picture(shots / "b.png", "a stormy sea", "blurry", "222");
    // A definite new time makes sure the update sees the change, even if the file was rewritten
    // within the clock's resolution.
    set_time(shots / "b.png", 100);
    update(index, library.root);
    // The old text stays because a.png and c.png still use it, and the stormy sea is added beside
    // the boat.
    EXPECT_EQ(texts(), 3);
    expect({
        {"lighthouse", {"a.png", "c.png"}},
        {"stormy", {"b.png"}},
        {"222", {"b.png"}},
        {"keeper 222", {}},
    });

    // The last picture of a text removed, one by one (an update of one item) or with its
    // item: the text is gone too.
    fs::remove(shots / "b.png");
    ASSERT_TRUE(index.update_item(library.root.string(), "personen", "Ann").has_value());
    // The stormy sea had b.png as its only picture and left with it, so an update of one item
    // clears unused texts too.
    EXPECT_EQ(texts(), 2);
    fs::remove(shots / "a.png");
    update(index, library.root);
    EXPECT_EQ(texts(), 2);  // c.png still says it
    fs::remove_all(library.root / "Locations" / "Bay");
    update(index, library.root);
    // The folder took both the last lighthouse picture and the only boat with it.
    EXPECT_EQ(texts(), 0);
    expect({{"lighthouse", {}}, {"boat", {}}, {"stormy", {}}, {"e", {"e.png"}}});
    // The text must also be gone from the full-text table, not just from the table it indexes.
    EXPECT_EQ(count_in(library.index_path, "SELECT count(*) FROM text_search"), 0);

    // Written again, the same text is one text again.
    picture(shots / "f.png", "a lighthouse keeper", "blurry", "555");
    picture(shots / "g.png", "a lighthouse keeper", "blurry", "666");
    update(index, library.root);
    // A text that was removed earlier is stored anew, once for both pictures.
    EXPECT_EQ(texts(), 1);
    expect({{"lighthouse", {"f.png", "g.png"}}});
}

TEST(SearchIndex, AStoppedUpdateLeavesAConsistentIndex) {
    Library library;
    write_library(library.root);
    auto index = open_index(library.index_path);
    std::stop_source stop;
    // The stop is requested before the update starts, so the test does not depend on timing.
    stop.request_stop();
    // Being stopped counts as success and not as an error.
    ASSERT_TRUE(index.update(library.root.string(), {}, stop.get_token()).has_value());
    EXPECT_EQ(search(index, "knight"), SearchResults{});
    // The next full update makes up for what was left out.
    update(index, library.root);
    EXPECT_EQ(file_names(search(index, "knight")), std::set<std::string>{"portrait 1.png"});
}

TEST(SearchIndex, AReaderSearchesWhileAnotherIndexUpdates) {
    Library library;
    write_library(library.root);
    auto writer = open_index(library.index_path);
    update(writer, library.root);
    // Opened before the last picture is added. It must see the later update without being opened
    // again.
    auto reader = open_index(library.index_path);
    picture(library.root / "Characters" / "Vicki" / "Shots" / "late.png", "a late knight");
    update(writer, library.root);
    EXPECT_EQ(file_names(search(reader, "knight")),
              (std::set<std::string>{"portrait 1.png", "late.png"}));
}

// Switching roots empties the index; readers meanwhile, opening or searching, see the old
// library or the new one, never missing tables, and never one root's pictures under the
// other's folder.
TEST(SearchIndex, ReadersNeverSeeTheIndexHalfMadeWhileAnotherRootIsIndexed) {
    Library library;
    const fs::path other = library.dir.path() / "Other";
    // Both libraries answer to the same word, so a search finds something whichever root is
    // indexed. Their categories and galleries differ, so a path that joins one root with the
    // other's folders does not exist on disk.
    for (int i = 0; i < 20; ++i) {
        picture(library.root / "Characters" / "Ann" / "Shots" / ("a" + std::to_string(i) + ".png"),
                "a knight");
        picture(other / "Locations" / "Bay" / "Angles" / ("b" + std::to_string(i) + ".png"),
                "a knight");
    }
    auto writer = open_index(library.index_path);
    update(writer, library.root);

    std::atomic<bool> done = false;
    // Filled by the reader thread alone and read here after the join, so it needs no lock.
    std::vector<std::string> failures;
    std::jthread reader([&] {
        // Stops after a few failures, so that a lasting error does not fill the list without end.
        while (!done && failures.size() < 5) {
            // Opens afresh after at most 20 searches, so that opening also meets the moments when
            // the index is being switched.
            auto index = SearchIndex::open(library.index_path.string());
            if (!index) {
                failures.push_back("open: " + index.error());
                continue;
            }
            for (int i = 0; i < 20 && !done; ++i) {
                auto found = index->search("knight");
                if (!found) {
                    failures.push_back("search: " + found.error());
                    break;
                }
                // No file is deleted during the test, so a path that is missing must have been put
                // together wrongly.
                for (const FoundPicture& p : found->pictures)
                    if (!fs::exists(p.path)) failures.push_back("no such picture: " + p.path);
            }
        }
    });
    // 60 switches in all, each of which empties and refills the index while the reader is at work.
    for (int round = 0; round < 30; ++round) {
        update(writer, other);
        update(writer, library.root);
    }
    done = true;
    // Must come before the list is read; until then the reader may still be adding to it.
    reader.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(SearchResultsJson, EscapesEveryText) {
    // All seven fields are filled, but the answer carries just the URL and the path. In the path
    // the backslash is doubled and the newline becomes \n.
    const SearchResults results{{{"asset://localhost/%2Fa", "/a\\b\n", "personen", "Zoë \"Z\"",
                                  "Shots", "tab\there\x01", "Zoe\\1"}}};
    EXPECT_EQ(search_results_json(results),
              R"({"pictures":[{"url":"asset://localhost/%2Fa","path":"/a\\b\n"}]})");
    EXPECT_EQ(search_results_json({}), R"({"pictures":[]})");
    // Here the path has quotes, a tab, a control byte and a letter outside ASCII. It is read back
    // by a parser, so the meaning is checked and not one particular spelling.
    const SearchResults odd{
        {{"asset://localhost/%2Fb", "/Zoë \"Z\"/tab\there\x01", "personen", "", "Shots", "", ""}}};
    const auto parsed = nlohmann::json::parse(search_results_json(odd));
    EXPECT_EQ(parsed["pictures"][0]["path"], "/Zoë \"Z\"/tab\there\x01");
}

}  // namespace
}  // namespace quorivane
