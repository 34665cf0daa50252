// Creating items and changing their records, on a real library under a fresh home: the folders
// and the exact "_meta.json" bytes left on disk, and what a failure leaves behind.
#include "library/items.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "library/folders.hpp"
#include "library/settings.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::FreshHome;
using testing::TempDir;
using testing::write;
using Strings = std::vector<std::string>;

// Every entry under `folder`, relative and sorted; folders end in "/".
Strings tree(const fs::path& folder) {
    // A missing folder gives an empty list, not an exception, so a test can compare the state
    // before and after without knowing whether the folder exists. The trailing slash tells a
    // folder from a file of the same name, and the sort makes up for the unspecified order of the
    // iterator.
    Strings names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string() +
                        (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// A library whose root folder (empty: no category folder yet) is saved in the settings of a
// fresh home.
struct Library {
    // The commands take no library path; they find it through the settings file. A Library must
    // therefore exist before a command runs and stay alive until its results are read. The root is
    // built from the temporary folder, so it has to be declared after it.
    FreshHome home;
    TempDir dir;
    fs::path root = dir.path() / "Library";
    Library() {
        fs::create_directory(root);
        write(home.settings_file(), settings_text(root.string()));
    }
    // Takes the folder name on disk, such as "Characters", and not the item type that
    // update_prompt takes, such as "personen".
    fs::path record(std::string_view category, std::string_view item) const {
        return root / category / item / "_meta.json";
    }
};

// Builds expected records with the library's own formatter, so it cannot reveal a mistake in the
// format itself. The byte-for-byte test below spells the text out by hand for that purpose; the
// other tests rely on it.
std::string record_text(std::string name, std::string prompt, Strings personen = {},
                        Strings orte = {}) {
    return meta_text(
        Meta{std::move(name), std::move(prompt), std::move(personen), std::move(orte)});
}

using Command = std::function<std::expected<void, std::string>()>;

// The place of the blocking file decides the error: a file as the last part of the path gives
// "File exists", a file further up gives "Not a directory". A chain that already exists counts as
// success.
TEST(ItemFolders, CreatesEveryMissingFolderAndReportsWhatStandsInTheWay) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string path;  // under the temporary folder
        std::expected<void, std::string> expected;
    };
    // The name is captured by copy, because the lambda is stored in a case and outlives this
    // call's parameter.
    const auto file_at = [](std::string name) {
        return [name](const fs::path& dir) { write(dir / name, "x"); };
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"missing chain", nothing, "a/b/c", {}},
        {"trailing slashes", nothing, "a/b//", {}},
        {"already there", [](const fs::path& d) { fs::create_directories(d / "a/b"); }, "a/b", {}},
        {"file at the path", file_at("a/b"), "a/b", std::unexpected("File exists (os error 17)")},
        {"file in the middle", file_at("a"), "a/b/c",
         std::unexpected("Not a directory (os error 20)")},
        {"over-long name", nothing, "a/" + std::string(256, 'n'),
         std::unexpected("File name too long (os error 36)")},
        {"NUL in the path", nothing, std::string("a\0b", 3),
         std::unexpected("The path must not contain the NUL character")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.prepare(dir.path());
        // The path is joined as text, with one slash supplied by the empty last part, so that
        // trailing slashes and the embedded NUL reach make_folders unchanged.
        EXPECT_EQ(make_folders((dir.path() / "").string() + c.path), c.expected);
        if (c.expected) {
            EXPECT_TRUE(fs::is_directory(dir.path() / c.path));
        }
    }
    // The root folder has no part that could be created, and must still count as success.
    EXPECT_EQ(make_folders("/"), (std::expected<void, std::string>{}));
}

// The umask belongs to the whole process, so it is set just around the call and put back before
// any check can leave the test. The results are 0755 for 022 and 0700 for 077.
TEST(ItemFolders, GetModeSevenSevenSevenLessTheUmask) {
    TempDir dir;
    for (const mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        // The folder is named after the mask in decimal, "18" for octal 022 and "63" for 077, so
        // the second round makes new folders and does not meet those of the first.
        const auto made = make_folders((dir.path() / std::to_string(mask) / "inner").string());
        ::umask(old);
        ASSERT_TRUE(made);
        // The outer folder is checked as well, because the folders made on the way must get the
        // same mode as the last one.
        for (const fs::path& folder :
             {dir.path() / std::to_string(mask), dir.path() / std::to_string(mask) / "inner"}) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask);
        }
    }
}

TEST(ItemCreation, WritesTheFolderSkeletonAndTheRecordByteForByte) {
    const std::string prompt =
        "line\nnext\ttab \"quoted\" back\\slash \x1f caf\xC3\xA9 \xF0\x9F\x98\x80 a/b";
    // The command is stored as a function and not run here: it must start only after the loop has
    // set up the home and the settings it reads.
    struct Case {
        const char* what;
        Command command;
        const char* item;  // category/name
        Strings tree;
        std::string record;
    };
    const Case cases[] = {
        {"character with every kind of character in its prompt",
         [&] { return create_person("Vicki", prompt); },
         "Characters/Vicki",
         {"Angles/", "Foundation/", "Shots/", "_meta.json"},
         "{\n  \"name\": \"Vicki\",\n  \"shortPrompt\": \"line\\nnext\\ttab \\\"quoted\\\" "
         "back\\\\slash \\u001f caf\xC3\xA9 \xF0\x9F\x98\x80 a/b\",\n  \"personen\": [],\n  "
         "\"orte\": []\n}"},
        {"location with an empty prompt and a non-ASCII name",
         [] { return create_location("Zo\xC3\xAB's Caf\xC3\xA9", ""); },
         "Locations/Zo\xC3\xAB's Caf\xC3\xA9",
         {"Angles/", "Foundation/", "Shots/", "_meta.json"},
         "{\n  \"name\": \"Zo\xC3\xAB's Caf\xC3\xA9\",\n  \"shortPrompt\": \"\",\n  "
         "\"personen\": [],\n  \"orte\": []\n}"},
        {"project with links kept as given, duplicates and unknown names included",
         [] {
             // The links are names only and are not looked up: "Nobody" has no folder, and "Vicki"
             // appears twice in the record just as it was given. A project takes no prompt, so its
             // record holds an empty one.
             return create_project("Heist", {"Vicki", "Vicki", "Nobody"}, {"Docks"});
         },
         "Projects/Heist",
         {"Shots/", "Videos/", "_meta.json"},
         "{\n  \"name\": \"Heist\",\n  \"shortPrompt\": \"\",\n  \"personen\": [\n    "
         "\"Vicki\",\n    \"Vicki\",\n    \"Nobody\"\n  ],\n  \"orte\": [\n    \"Docks\"\n  "
         "]\n}"},
        {"project without links",
         [] { return create_project("Solo", {}, {}); },
         "Projects/Solo",
         {"Shots/", "Videos/", "_meta.json"},
         "{\n  \"name\": \"Solo\",\n  \"shortPrompt\": \"\",\n  \"personen\": [],\n  \"orte\": "
         "[]\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;  // no category folder yet: it is created on the way
        ASSERT_EQ(c.command(), (std::expected<void, std::string>{}));
        // The tree is exact, so a temporary file left by writing the record would fail here.
        // Projects get "Videos" where the other two kinds get "Angles" and "Foundation".
        EXPECT_EQ(tree(library.root / c.item), c.tree);
        EXPECT_EQ(contents(library.root / c.item / "_meta.json"), c.record);
    }
}

TEST(ItemCreation, OverAnExistingFolderKeepsItsContentsAndReplacesTheRecord) {
    Library library;
    const fs::path item = library.root / "Characters" / "Vicki";
    write(item / "Foundation" / "portrait.png", "picture");
    write(item / "notes.txt", "mine");
    // The links are there to be lost: creating an item again writes a whole new record, whereas
    // update_prompt keeps the links of a readable one.
    write(item / "_meta.json", record_text("Vicki", "old prompt", {"x"}, {"y"}));

    ASSERT_TRUE(create_person("Vicki", "new prompt"));
    // "Angles" and "Shots" did not exist before and are added, while the picture and the user's
    // own file stay as they were.
    EXPECT_EQ(tree(item), (Strings{"Angles/", "Foundation/", "Foundation/portrait.png", "Shots/",
                                   "_meta.json", "notes.txt"}));
    EXPECT_EQ(contents(item / "Foundation" / "portrait.png"), "picture");
    EXPECT_EQ(contents(item / "_meta.json"), record_text("Vicki", "new prompt"));
}

TEST(ItemCreation, StopsAtWhatStandsInTheWayAndWritesNoRecord) {
    // The tree covers the whole root folder, so it shows how far the command got as well as that
    // no record was written.
    struct Case {
        const char* what;
        const char* file;  // a file placed under the root folder
        Command command;
        std::string error;
        Strings tree;  // under the root folder afterwards: earlier steps are not undone
    };
    // The project case shows the order of the steps: "Shots" is made first, then "Videos" meets
    // the file, so "Shots" remains. With the over-long name the category folder "Characters" has
    // already been made when the item folder fails.
    const Case cases[] = {
        {"file at the item path",
         "Characters/Vicki",
         [] { return create_person("Vicki", "p"); },
         "File exists (os error 17)",
         {"Characters/", "Characters/Vicki"}},
        {"file at the category path",
         "Locations",
         [] { return create_location("Docks", "p"); },
         "Not a directory (os error 20)",
         {"Locations"}},
        {"file at a sub-folder path",
         "Projects/Heist/Videos",
         [] { return create_project("Heist", {"Vicki"}, {}); },
         "File exists (os error 17)",
         {"Projects/", "Projects/Heist/", "Projects/Heist/Shots/", "Projects/Heist/Videos"}},
        {"over-long name",
         "other",
         [] { return create_person(std::string(256, 'n'), "p"); },
         "File name too long (os error 36)",
         {"Characters/", "other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        write(library.root / c.file, "in the way");
        EXPECT_EQ(c.command(), std::unexpected(c.error));
        EXPECT_EQ(contents(library.root / c.file), "in the way");
        EXPECT_EQ(tree(library.root), c.tree);
    }
}

// A library folder that is gone (moved away, or on a drive not mounted) is never made anew:
// that would start a second, empty library, hidden under the mount point once the drive is
// back, with the new items in it.
TEST(ItemCreation, IsRefusedWhenTheLibraryFolderIsMissingAndMakesNothing) {
    // Only the three creating commands are listed, since they are the ones that make folders on
    // their way.
    const std::pair<const char*, Command> commands[] = {
        {"create_person", [] { return create_person("Vicki", "p"); }},
        {"create_location", [] { return create_location("Docks", "p"); }},
        {"create_project", [] { return create_project("Heist", {"Vicki"}, {}); }},
    };
    struct Case {
        const char* what;
        std::string root;  // below the temporary folder
        std::function<void(const fs::path&)> prepare;
    };
    const auto nothing = [](const fs::path&) {};
    // The unmounted drive differs from the first case in that several levels are missing, which a
    // recursive folder creation would quietly fill in. The file and the dangling link show that an
    // entry of the right name is not enough; it must lead to a folder.
    const Case cases[] = {
        {"moved away", "Library", nothing},
        {"on a drive not mounted", "media/Drive/Library", nothing},
        {"a file in its place", "Library", [](const fs::path& d) { write(d / "Library", "x"); }},
        {"a link to nowhere", "Library",
         [](const fs::path& d) { fs::create_directory_symlink(d / "gone", d / "Library"); }},
    };
    for (const auto& c : cases) {
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(std::string(c.what) + ": " + name);
            FreshHome home;
            TempDir dir;
            write(home.settings_file(), settings_text((dir.path() / c.root).string()));
            c.prepare(dir.path());
            // Taken after the case has been prepared, so the file or link put there belongs to the
            // expected state and anything beyond it was made by the command.
            const Strings before = tree(dir.path());
            EXPECT_EQ(command(), std::unexpected(std::string(missing_library_error)));
            EXPECT_EQ(tree(dir.path()), before);
        }
    }

    // Through a link to a folder, the library is there; a missing category folder in it is made.
    FreshHome home;
    TempDir dir;
    // The settings name the link, and the record must turn up in the folder behind it. A check
    // that refused links altogether would lock out a library reached this way.
    fs::create_directory(dir.path() / "Drive");
    fs::create_directory_symlink(dir.path() / "Drive", dir.path() / "Library");
    write(home.settings_file(), settings_text((dir.path() / "Library").string()));
    ASSERT_EQ(create_person("Vicki", "p"), (std::expected<void, std::string>{}));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "Drive" / "Characters" / "Vicki" / "_meta.json"));
}

TEST(ItemCommands, WithoutARootFolderTouchNothing) {
    const std::pair<const char*, Command> commands[] = {
        {"create_person", [] { return create_person("Vicki", "p"); }},
        {"create_location", [] { return create_location("Docks", "p"); }},
        {"create_project", [] { return create_project("Heist", {}, {}); }},
        {"update_prompt", [] { return update_prompt("personen", "Vicki", "p"); }},
        {"update_project", [] { return update_project("Heist", "Heist 2", {}, {}); }},
    };
    // No settings file, and a settings file with an empty root folder, which would otherwise
    // place the library in the working folder.
    for (const char* settings : {"", R"({"rootFolder":""})"}) {
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(std::string(name) + " with settings " + settings);
            FreshHome home;
            TempDir work;
            // A relative path would resolve against the working folder. The command therefore runs
            // inside an empty temporary one, where anything it creates shows up in the tree, and
            // the old folder is restored before the checks.
            const fs::path old_work = fs::current_path();
            fs::current_path(work.path());
            if (*settings) write(home.settings_file(), settings);
            const auto result = command();
            fs::current_path(old_work);
            EXPECT_EQ(result, std::unexpected("No root folder set"));
            EXPECT_EQ(tree(work.path()), Strings{});
        }
    }
}

TEST(ItemNames, OnlyASinglePlainFolderNameIsAccepted) {
    // The length is given explicitly, or the string would end at the NUL and become the plain name
    // "a".
    const std::string nul("a\0b", 3);
    const std::string empty = "The name must not be empty";
    const std::string dots = "The name must not be \".\" or \"..\"";
    const std::string slash = "The name must not contain \"/\"";
    const std::string has_nul = "The name must not contain the NUL character";
    const std::string dot = "The name must not begin with \".\"";
    const std::string underscore = "The name must not begin with \"_\"";
    // A new name must pass two more rules than an existing one: it may not begin with "." or "_".
    // A folder of such a name that is already there can still be updated, which is why the two
    // columns differ for ".hidden", "..." and "_draft".
    struct Case {
        std::string name;
        std::string as_new;       // refusal for a new name ("" = accepted)
        std::string as_existing;  // refusal for a name addressing an existing folder
    };
    // The order of the checks is visible here: "." and ".." get their own message and not the one
    // about a leading dot, which "..." does get. Spaces, quotes, a dash and a backslash are
    // ordinary characters and are accepted.
    const Case cases[] = {
        {"", empty, empty},         {".", dots, dots},
        {"..", dots, dots},         {"a/b", slash, slash},
        {"/abs", slash, slash},     {"Vicki/", slash, slash},
        {nul, has_nul, has_nul},    {".hidden", dot, ""},
        {"...", dot, ""},           {"_draft", underscore, ""},
        {" spaced  name ", "", ""}, {"\"quoted\" 'name'", "", ""},
        {"-dash", "", ""},          {"Zo\xC3\xAB \xF0\x9F\x98\x80", "", ""},
        {"a\\b", "", ""},
    };
    using Result = std::expected<void, std::string>;
    // Turns a table entry into the result to compare with; an empty refusal stands for success.
    const auto expected = [](const std::string& refusal) {
        return refusal.empty() ? Result{} : Result{std::unexpected(refusal)};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        {
            Library library;
            EXPECT_EQ(create_person(c.name, "p"), expected(c.as_new));
            EXPECT_EQ(create_location(c.name, "p"), expected(c.as_new));
            EXPECT_EQ(create_project(c.name, {}, {}), expected(c.as_new));
            if (c.as_new.empty()) {
                for (const char* category : {"Characters", "Locations", "Projects"})
                    EXPECT_TRUE(fs::exists(library.record(category, c.name))) << category;
            } else {
                // The tree must be empty even of category folders, so the name has to be checked
                // before the first folder is made.
                EXPECT_EQ(tree(library.root), Strings{}) << "nothing touched";
            }
        }
        {
            // Existing folders are addressed with the basic rule only.
            Library library;
            // Folders are made only for names that may address one. With a name such as "a/b" or
            // ".." this call would create or reach a different folder from the one meant.
            if (c.as_existing.empty()) {
                fs::create_directories(library.root / "Characters" / c.name);
                fs::create_directories(library.root / "Projects" / c.name);
            }
            const Strings before = tree(library.root);
            // The order counts: the last call renames the project folder to "Renamed", so the two
            // updates that need it under its old name must come first.
            EXPECT_EQ(update_prompt("personen", c.name, "p"), expected(c.as_existing));
            EXPECT_EQ(update_project(c.name, c.name, {}, {}), expected(c.as_existing));
            EXPECT_EQ(update_project(c.name, "Renamed", {}, {}), expected(c.as_existing));
            if (!c.as_existing.empty()) {
                EXPECT_EQ(tree(library.root), before);
            }
        }
        {
            // A rename's new name must be one the scan lists.
            Library library;
            fs::create_directories(library.root / "Projects" / "Heist");
            EXPECT_EQ(update_project("Heist", c.name, {}, {}), expected(c.as_new));
            // The old folder must be gone after an accepted rename and still there after a refused
            // one. None of the names in the table is "Heist", so an accepted name does move it.
            EXPECT_EQ(fs::exists(library.root / "Projects" / "Heist"), !c.as_new.empty());
        }
    }
}

// A stored record is taken as a whole or not at all. If the name is missing or one field has the
// wrong type, the remaining fields are dropped as well, and the new record takes its name from the
// folder and has no links.
TEST(ItemUpdatePrompt, KeepsAReadableRecordAndStartsAfreshFromAnythingElse) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::string prompt;
        std::string expected;
    };
    // In the case with links the stored name "Victoria" differs from the folder "Vicki" and wins,
    // because that record is readable. Its duplicate links stay, and the unknown key "colour" is
    // lost when the record is written again.
    const Case cases[] = {
        {"no record", std::nullopt, "new", record_text("Vicki", "new")},
        {"invalid JSON", "{\"name\": \"Vicki\",", "new", record_text("Vicki", "new")},
        {"record without a name", R"({"shortPrompt":"old","personen":["A"]})", "new",
         record_text("Vicki", "new")},
        {"wrongly typed field", R"({"name":"Old","shortPrompt":null})", "new",
         record_text("Vicki", "new")},
        {"not UTF-8", "{\"name\":\"Vi\xFF\"}", "new", record_text("Vicki", "new")},
        {"links and a different stored name kept, extra key dropped",
         R"({"colour":"red","name":"Victoria","shortPrompt":"old","personen":["A"],"orte":["B","B"]})",
         "new", record_text("Victoria", "new", {"A"}, {"B", "B"})},
        {"empty prompt", record_text("Vicki", "old"), "", record_text("Vicki", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        const fs::path record = library.record("Characters", "Vicki");
        // The item folder has to be there first, since update_prompt does not create one.
        fs::create_directories(record.parent_path());
        if (c.stored) write(record, *c.stored);
        ASSERT_EQ(update_prompt("personen", "Vicki", c.prompt),
                  (std::expected<void, std::string>{}));
        EXPECT_EQ(contents(record), c.expected);
        // The record must be the only entry afterwards, which rules out a temporary file left
        // beside it.
        EXPECT_EQ(tree(record.parent_path()), Strings{"_meta.json"});
    }
}

TEST(ItemUpdatePrompt, OnlyPersonenAddressesCharactersEverythingElseLocations) {
    // The match is exact: a capital letter or a trailing space is enough to send the update to
    // "Locations". "projekte" goes there as well, not to "Projects".
    const std::pair<const char*, const char*> cases[] = {
        {"personen", "Characters"}, {"orte", "Locations"},      {"projekte", "Locations"},
        {"Personen", "Locations"},  {"personen ", "Locations"}, {"", "Locations"},
    };
    for (const auto& [item_type, folder] : cases) {
        SCOPED_TRACE(item_type);
        Library library;
        // An item of the same name stands in each category, so an update sent to the wrong one
        // would succeed and be noticed only in the tree.
        for (const char* category : {"Characters", "Locations", "Projects"})
            fs::create_directories(library.root / category / "Same");
        ASSERT_TRUE(update_prompt(item_type, "Same", "p"));
        Strings expected = {"Characters/",
                            "Characters/Same/",
                            "Locations/",
                            "Locations/Same/",
                            "Projects/",
                            "Projects/Same/",
                            std::string(folder) + "/Same/_meta.json"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(library.root), expected);
    }
}

TEST(ItemUpdatePrompt, AMissingItemFolderFailsAndCreatesNothing) {
    Library library;
    // The category folder exists, so the error comes from the missing item folder alone, and the
    // tree shows that neither it nor a record was made.
    fs::create_directories(library.root / "Characters");
    EXPECT_EQ(update_prompt("personen", "Ghost", "p"),
              std::unexpected("No such file or directory (os error 2)"));
    EXPECT_EQ(tree(library.root), Strings{"Characters/"});
}

TEST(ItemUpdateProject, RenamesTheFolderThenWritesAWholeNewRecord) {
    struct Case {
        const char* what;
        std::string old_name;
        std::string name;
        Strings existing;  // further project folders; "Name/file" puts a file in one
        std::expected<void, std::string> expected;
        Strings tree;  // of the Projects folder afterwards
    };
    const std::string not_empty = "Directory not empty (os error 39)";
    const std::string missing = "No such file or directory (os error 2)";
    // The cases follow the rename rules of the system: an empty folder at the new name is
    // replaced, one with contents gives "Directory not empty". With an unchanged name and a
    // missing folder the update fails too, and does not create the project.
    const Case cases[] = {
        {"rename",
         "Heist",
         "Big Heist",
         {},
         {},
         {"Big Heist/", "Big Heist/Shots/", "Big Heist/Shots/s.png", "Big Heist/_meta.json"}},
        {"case-only rename",
         "Heist",
         "heist",
         {},
         {},
         {"heist/", "heist/Shots/", "heist/Shots/s.png", "heist/_meta.json"}},
        {"onto an empty folder",
         "Heist",
         "Empty",
         {"Empty/"},
         {},
         {"Empty/", "Empty/Shots/", "Empty/Shots/s.png", "Empty/_meta.json"}},
        {"onto a project with contents",
         "Heist",
         "Other",
         {"Other/_meta.json"},
         std::unexpected(not_empty),
         {"Heist/", "Heist/Shots/", "Heist/Shots/s.png", "Heist/_meta.json", "Other/",
          "Other/_meta.json"}},
        {"same name: only the record is rewritten",
         "Heist",
         "Heist",
         {},
         {},
         {"Heist/", "Heist/Shots/", "Heist/Shots/s.png", "Heist/_meta.json"}},
        {"same name, missing folder",
         "Ghost",
         "Ghost",
         {},
         std::unexpected(missing),
         {"Heist/", "Heist/Shots/", "Heist/Shots/s.png", "Heist/_meta.json"}},
        {"rename of a missing folder",
         "Ghost",
         "Phantom",
         {},
         std::unexpected(missing),
         {"Heist/", "Heist/Shots/", "Heist/Shots/s.png", "Heist/_meta.json"}},
    };
    // The prompt and both links differ from what the update passes, so anything carried over from
    // the old record would show in the comparison.
    const std::string stored = record_text("Heist", "a stored prompt", {"Old"}, {"Older"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        const fs::path projects = library.root / "Projects";
        write(projects / "Heist" / "Shots" / "s.png", "shot");
        write(projects / "Heist" / "_meta.json", stored);
        for (const auto& entry : c.existing) {
            if (entry.ends_with("/"))
                fs::create_directories(projects / entry);
            else
                write(projects / entry, "other project");
        }
        // The repeated "Vicki" must reach the record twice, as it does when a project is created.
        EXPECT_EQ(update_project(c.old_name, c.name, {"Vicki", "Vicki"}, {"Docks"}), c.expected);
        EXPECT_EQ(tree(projects), c.tree);
        if (c.expected) {
            // The stored prompt is never carried over: projects show none.
            EXPECT_EQ(contents(projects / c.name / "_meta.json"),
                      record_text(c.name, "", {"Vicki", "Vicki"}, {"Docks"}));
            EXPECT_EQ(contents(projects / c.name / "Shots" / "s.png"), "shot");
        } else {
            // When the rename fails, no record may be written anywhere: the one of "Heist" keeps
            // its bytes, and so does the file in the project that stood in the way.
            EXPECT_EQ(contents(projects / "Heist" / "_meta.json"), stored);
            for (const auto& entry : c.existing)
                if (!entry.ends_with("/")) {
                    EXPECT_EQ(contents(projects / entry), "other project");
                }
        }
    }
}

// A project whose folder was renamed by hand ("Heist" on disk, "Big Heist" in its record): an
// edit that keeps the name writes into that folder and renames nothing; a new name renames that
// folder, never one named as the record.
TEST(ItemUpdateProject, AFolderRenamedByHandIsKeptUntilTheNameChanges) {
    // The last field names the folder expected to hold the new record, which for a kept name is
    // not the name in the record.
    struct Case {
        const char* what;
        const char* name;
        Strings tree;
        const char* written;
    };
    const std::vector<Case> cases{
        {"name kept", "Big Heist",
         {"Big Heist/", "Big Heist/_meta.json", "Heist/", "Heist/Shots/", "Heist/Shots/s.png",
          "Heist/_meta.json"},
         "Heist"},
        {"name changed", "Bigger Heist",
         {"Big Heist/", "Big Heist/_meta.json", "Bigger Heist/", "Bigger Heist/Shots/",
          "Bigger Heist/Shots/s.png", "Bigger Heist/_meta.json"},
         "Bigger Heist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        const fs::path projects = library.root / "Projects";
        write(projects / "Heist" / "Shots" / "s.png", "shot");
        write(projects / "Heist" / "_meta.json", record_text("Big Heist", "", {}, {}));
        // Another project's folder named as this one's record: never touched.
        const std::string other = record_text("Other", "", {}, {});
        // This folder is the trap: a command that looked for the project by its recorded name
        // would find it and overwrite or rename the wrong project.
        write(projects / "Big Heist" / "_meta.json", other);
        // The last argument gives the folder on disk; the calls above leave it out, and there the
        // old name serves as the folder. With "Big Heist" kept, the record goes into "Heist"; with
        // "Bigger Heist", the folder "Heist" is renamed and the record written there.
        EXPECT_TRUE(update_project("Big Heist", c.name, {"Vicki"}, {}, "Heist").has_value());
        EXPECT_EQ(tree(projects), c.tree);
        EXPECT_EQ(contents(projects / c.written / "_meta.json"), record_text(c.name, "", {"Vicki"}, {}));
        EXPECT_EQ(contents(projects / "Big Heist" / "_meta.json"), other);
    }
}

TEST(ItemRecordWrite, AFailedWriteLeavesTheOldRecordWhole) {
    // Each record is made larger than the limit of 1,024 bytes: two by a prompt of 4,096
    // characters, the third by 500 links, which take at least 3,500 bytes with their quotes.
    const std::pair<const char*, Command> commands[] = {
        {"update_prompt", [] { return update_prompt("orte", "Docks", std::string(4096, 'p')); }},
        {"update_project",
         [] { return update_project("Docks", "Docks", Strings(500, "Vicki"), {}); }},
        {"create_location", [] { return create_location("Docks", std::string(4096, 'p')); }},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        Library library;
        for (const char* category : {"Locations", "Projects"})
            write(library.record(category, "Docks"), record_text("Docks", "old"));
        std::expected<void, std::string> result;
        {
            // Set only after the old records are in place and lifted before the checks, so the
            // limit affects nothing but the command.
            testing::FileSizeLimit limit(1024);
            result = command();
        }
        EXPECT_EQ(result, std::unexpected("File too large (os error 27)"));
        // Both records are compared after each command, although a command addresses only one of
        // them, so a write to the wrong category would be seen too.
        EXPECT_EQ(contents(library.record("Locations", "Docks")), record_text("Docks", "old"));
        EXPECT_EQ(contents(library.record("Projects", "Docks")), record_text("Docks", "old"));
        // Looks for hidden names at any depth instead of comparing the whole tree, because
        // create_location may have added its sub-folders before the write failed, and those are
        // not taken back.
        for (const auto& entry : tree(library.root))
            EXPECT_EQ(entry.find("/."), std::string::npos) << "no temporary file left: " << entry;
    }
}

}  // namespace
}  // namespace quorivane
