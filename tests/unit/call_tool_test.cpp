// quorivane-call, the real executable: one command from the shell, with the application's
// settings file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "library/asset_url.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;

// `status` is the exit status, or -1 when there was no normal exit. An exit status lies between 0
// and 255, so -1 matches no expected value.
struct ToolRun {
    int status;
    std::string out, err;
};

// `environment`: further NAME='value' settings for the tool.
ToolRun call_tool(const fs::path& home, const std::string& arguments,
                  const std::string& environment = "") {
    testing::TempDir scratch;
    const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
    // A shell parses this line, so `arguments` brings its own quotes and no path may contain an
    // apostrophe. Without XDG_CONFIG_HOME the settings are looked for under the given HOME, and
    // without DISPLAY no dialog opens on an X display. `environment` comes after HOME and so could
    // override it.
    const std::string command = "env -u DISPLAY -u XDG_CONFIG_HOME HOME='" + home.string() + "' " +
                                environment + " '" QUORIVANE_CALL "' " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::contents(out),
            testing::contents(err)};
}

TEST(CallTool, PrintsTheAnswerOrTheErrorWithItsExitStatus) {
    testing::TempDir home;
    struct Case {
        const char* arguments;
        int status;
        const char* out;
        const char* err;
    };
    const Case before[] = {
        {"get_root_folder", 0, "null\n", ""},
        {"get_root_folder '{\"ignored\":[1]}'", 0, "null\n", ""},
        {"Get_root_folder", 1, "", "Unknown command \"Get_root_folder\"\n"},
        {"get_root_folder '{'", 1, "",
         "Invalid arguments for command \"get_root_folder\": not JSON\n"},
        // No display: the folder picker cannot be shown, so nothing is chosen.
        {"select_root_folder", 0, "null\n", ""},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = call_tool(home.path(), c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // A std::ofstream makes no folders, and the test does not either: this one has to be there
    // from the tool runs above, or the write fails silently and the next answer stays null. The
    // temporary closes the file at the end of the statement, before the tool reads it.
    std::ofstream(home.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json")
        << R"({"rootFolder":"/Art \"A\""})";
    const ToolRun after = call_tool(home.path(), "get_root_folder");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "\"/Art \\\"A\\\"\"\n");
}

// Whether the saved library folder is there, as the page asks before anything that writes;
// creating an item in a library that is not there is refused and makes nothing.
TEST(CallTool, CheckRootFolderTellsWhetherTheLibraryIsThere) {
    testing::TempDir home, place;
    const fs::path settings =
        home.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json";
    testing::write(place.path() / "Library" / "Characters" / "x", "");
    testing::write(place.path() / "a-file", "");
    fs::create_directory_symlink(place.path() / "Library", place.path() / "Linked");
    // The target of this link is never made. The link itself exists, so the check has to follow it
    // to answer false.
    fs::create_directory_symlink(place.path() / "gone", place.path() / "Dangling");
    struct Case {
        std::optional<std::string> saved;  // the settings file's text; nothing: no file
        std::string out;
    };
    // The path goes in unescaped, so a row's path may contain neither a quote nor a backslash.
    const auto saving = [](const fs::path& root) {
        return R"({"rootFolder":")" + root.string() + R"("})";
    };
    const auto answer = [](const fs::path& root, bool exists) {
        return R"({"rootFolder":")" + root.string() + R"(","exists":)" +
               (exists ? "true" : "false") + "}\n";
    };
    // Without readable settings the folder is null, while a saved empty text comes back as "". A
    // saved path is repeated as it stands, also through a link, and only a folder counts as there:
    // the plain file answers false.
    const Case cases[] = {
        {std::nullopt, "{\"rootFolder\":null,\"exists\":false}\n"},
        {"not JSON", "{\"rootFolder\":null,\"exists\":false}\n"},
        {R"({"rootFolder":""})", "{\"rootFolder\":\"\",\"exists\":false}\n"},
        {saving(place.path() / "Library"), answer(place.path() / "Library", true)},
        {saving(place.path() / "Linked"), answer(place.path() / "Linked", true)},
        {saving(place.path() / "Moved"), answer(place.path() / "Moved", false)},
        {saving(place.path() / "Unmounted" / "Library"),
         answer(place.path() / "Unmounted" / "Library", false)},
        {saving(place.path() / "a-file"), answer(place.path() / "a-file", false)},
        {saving(place.path() / "Dangling"), answer(place.path() / "Dangling", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.value_or("no settings file"));
        // Removed first, so the row without a text really runs without a file. On a path that is
        // not there fs::remove returns false and does not throw.
        fs::remove(settings);
        if (c.saved) testing::write(settings, *c.saved);
        const ToolRun run = call_tool(home.path(), "check_root_folder");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }

    // Sorting makes two listings comparable, since the order of a directory walk is unspecified.
    // Links to folders are listed but not entered.
    const auto listing = [&] {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(place.path()))
            entries.push_back(entry.path().string());
        std::ranges::sort(entries);
        return entries;
    };
    const std::vector<std::string> before = listing();
    for (const char* create : {R"(create_person '{"name":"Vicki","shortPrompt":""}')",
                               R"(create_location '{"name":"Docks","shortPrompt":""}')",
                               R"(create_project '{"name":"Heist","personen":[],"orte":[]}')"}) {
        SCOPED_TRACE(create);
        // Neither Unmounted nor Library below it exists. A command that made missing parents would
        // leave both behind and change the listing.
        testing::write(settings, saving(place.path() / "Unmounted" / "Library"));
        const ToolRun run = call_tool(home.path(), create);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "The library folder does not exist\n");
    }
    EXPECT_EQ(listing(), before);
}

TEST(CallTool, OpenFileHandsTheFileToTheDefaultApplication) {
    testing::TempDir home, bin, no_programs;
    // The name has blanks and a non-ASCII letter. The script below writes one argument a line, so
    // a name split on its way would come out as several lines.
    const fs::path clip = home.path() / "Videos" / "Zoë clip 1.mp4";
    testing::write(clip, "mp4");
    // The only fake: an xdg-open that writes down its arguments, one a line.
    const fs::path record = bin.path() / "opened";
    // The script appends, so a second start would leave a second line. It needs only /bin/sh and
    // the shell's own printf, because its PATH holds nothing but this folder.
    testing::write(bin.path() / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" + record.string() + "'\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    // Replaces PATH instead of adding to it, so a real xdg-open on the machine is not found there.
    const std::string fake_first = "PATH='" + bin.path().string() + "'";
    const auto open_file = [](const fs::path& path) {
        return "open_file '{\"path\":\"" + path.string() + "\"}'";
    };
    struct Case {
        std::string arguments;
        std::string environment;
        int status;
        std::string out, err;
    };
    // Refusals first: nothing they might wrongly start can be mistaken for the last call's.
    const Case cases[] = {
        {open_file(home.path() / "Videos" / "gone.mp4"), fake_first, 1, "",
         "File does not exist\n"},
        {open_file("Videos/Zoë clip 1.mp4"), fake_first, 1, "", "The path must be absolute\n"},
        {"open_file '{\"path\":7}'", fake_first, 1, "",
         "Invalid argument \"path\" for command \"open_file\": expected a string\n"},
        {open_file(clip), "PATH='" + no_programs.path().string() + "'", 1, "",
         "Failed to open file: No such file or directory (os error 2)\n"},
        {open_file(clip), fake_first, 0, "null\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " with " + c.environment);
        const ToolRun run = call_tool(home.path(), c.arguments, c.environment);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // The tool does not wait for the program it started.
    for (int attempt = 0; attempt < 3000 && !testing::contents(record).ends_with('\n'); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop allows 30 seconds, 3000 tries of 10 ms, and ends at the closing newline so that a
    // half-written line is not compared. Equality then also shows that the file was opened once,
    // as one argument.
    EXPECT_EQ(testing::contents(record), clip.string() + "\n");
}

TEST(CallTool, CopyFilesToFolderReportsWhatMadeWayAndWhatWasKeptBeside) {
    testing::TempDir home;
    const fs::path source = home.path() / "drop" / "a.png";
    testing::write(source, "new");
    // The trash of this home; the one the tool would use otherwise is left alone.
    const std::string own_trash = "XDG_DATA_HOME='" + (home.path() / "data").string() + "'";
    // `report` is a piece of JSON set inside the object, so it brings its own leading comma, or is
    // empty.
    const auto copy = [&](const fs::path& folder, const std::string& report) {
        return "copy_files_to_folder '{\"files\":[\"" + source.string() +
               "\"],\"targetFolder\":\"" + folder.string() + "\"" + report + "}'";
    };
    struct Case {
        const char* what;
        fs::path folder;
        std::string report;
        int status;
        std::string out, err;
        std::vector<std::string> names;  // in the folder afterwards
    };
    // The kind of answer depends on `report`: left out or false gives the bare count, true gives
    // the record of what was trashed and what was kept beside.
    std::vector<Case> cases = {
        {"plain: the count", home.path() / "Plain", "", 0, "1\n", "", {"a.png"}},
        {"report false: the count",
         home.path() / "False",
         ",\"report\":false",
         0,
         "1\n",
         "",
         {"a.png"}},
        {"report: the old picture went to the trash",
         home.path() / "Trash",
         ",\"report\":true",
         0,
         "{\"copied\":1,\"trashed\":1,\"keptBeside\":0}\n",
         "",
         {"a.png"}},
        {"a report that is no boolean: nothing runs",
         home.path() / "Refused",
         ",\"report\":\"yes\"",
         1,
         "",
         "Invalid argument \"report\" for command \"copy_files_to_folder\": expected a boolean\n",
         {"a.png"}},
    };
    // A tmpfs, whose trash the system refuses: the old picture stays, the new one is beside it.
    std::optional<fs::path> shm;
    // mkdtemp writes the chosen name over the X's, so the text must be a writable string and holds
    // the real path afterwards. Where no folder can be made in /dev/shm, the row is left out.
    std::string pattern = "/dev/shm/qcd-call-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        shm = pattern;
        cases.push_back({"report: kept beside on a tmpfs",
                         *shm,
                         ",\"report\":true",
                         0,
                         "{\"copied\":1,\"trashed\":0,\"keptBeside\":1}\n",
                         "",
                         {"a (2).png", "a.png"}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write(c.folder / "a.png", "old");
        const ToolRun run = call_tool(home.path(), copy(c.folder, c.report), own_trash);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(c.folder))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        EXPECT_EQ(names, c.names);
        // The old picture stays where the call was refused or where two names remain; otherwise
        // the new one took its place. So the Trash row expects "new", with status 0 and one name,
        // and the tmpfs row "old", with status 0 and two.
        EXPECT_EQ(testing::contents(c.folder / "a.png"),
                  c.status != 0 || c.names.size() > 1 ? "old" : "new");
    }
    if (shm) fs::remove_all(*shm);
    // Every picture that made way is in this home's trash: one for each copy over "old".
    int trashed = 0;
    for (const auto& entry : fs::directory_iterator(home.path() / "data" / "Trash" / "files")) {
        EXPECT_EQ(testing::contents(entry.path()), "old");
        ++trashed;
    }
    // Three rows trash a picture: plain, report false and report true. The refused one runs
    // nothing and the tmpfs one trashes nothing, so the number holds with or without /dev/shm. All
    // three were called a.png, so the trash has to keep equal names apart.
    EXPECT_EQ(trashed, 3);
}

TEST(CallTool, ReadImageInfoPrintsWhatAPictureSays) {
    testing::TempDir home;
    // A 2×1 GIF with the comment "hi", and nothing else.
    testing::write(home.path() / "a b.gif",
                   std::string("GIF89a\x02\0\x01\0\0\0\0\x21\xFE\x02hi\0;", 21));
    // The length is given to the string because the picture contains NUL bytes. The 21 are 6 for
    // the signature, 7 for the screen, 6 for the comment block, the closing semicolon and the
    // literal's own NUL, and the answer counts them all.
    const ToolRun run = call_tool(
        home.path(), "read_image_info '{\"path\":\"" + (home.path() / "a b.gif").string() + "\"}'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              R"({"format":"gif","width":2,"height":1,"bytes":21,"generator":null,"prompt":null,)"
              R"("negativePrompt":null,"seed":null,"model":null,"sampler":null,"steps":null,)"
              R"("cfgScale":null,"settings":[],"chunks":[["comment","hi"]]})"
              "\n");
    const ToolRun missing = call_tool(
        home.path(), "read_image_info '{\"path\":\"" + (home.path() / "none.png").string() + "\"}'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "File does not exist\n");
}

TEST(CallTool, ExportTrainingSetPrintsThePicturesAndTheFolderMade) {
    testing::TempDir home;
    const fs::path root = home.path() / "Library";
    testing::write(home.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json",
                   "{\"rootFolder\":\"" + root.string() + "\"}");
    testing::write(root / "Characters" / "Vicki" / "Foundation" / "a.png", "png");
    // Not made here: the export has to make it, and its absence after a refusal is checked in the
    // loop below.
    const fs::path target = home.path() / "Exports";
    const auto export_to = [&](const std::string& repeats, const std::string& source) {
        // `repeats` goes in without quotes, so that 2.5 arrives as a JSON number and is refused
        // for its value, not for being a text.
        return call_tool(home.path(),
                         "export_training_set '{\"category\":\"personen\","
                         "\"name\":\"Vicki\",\"targetFolder\":\"" +
                             target.string() + "\",\"trigger\":\"vicki\",\"repeats\":" + repeats +
                             ",\"captionSource\":\"" + source + "\"}'");
    };
    struct Case {
        const char* what;
        std::string repeats, source;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"a caption source of neither kind", "5", "prompt", 1, "",
         "The caption source must be \"shortPrompt\" or \"picture\"\n"},
        {"repeats that are no whole number", "2.5", "picture", 1, "",
         "Invalid argument \"repeats\" for command \"export_training_set\": expected a whole "
         "number\n"},
        {"the export", "5", "picture", 0,
         "{\"pictures\":1,\"folder\":\"" + (target / "5_vicki").string() + "\"}\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = export_to(c.repeats, c.source);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Refused calls must leave no target folder, so the row that exports has to come last.
        EXPECT_EQ(fs::exists(target), c.status == 0);
    }
    // a.png holds just the text "png" and so no description to take over: the caption is the
    // trigger alone.
    EXPECT_EQ(testing::contents(target / "5_vicki" / "a.txt"), "vicki");
}

TEST(CallTool, SearchLibraryBringsTheIndexUpToDateBeforeItSearches) {
    testing::TempDir home;
    const fs::path root = home.path() / "Library";
    const fs::path cache = home.path() / "cache";
    // Keeps the index inside this home, where the test can look for it.
    const std::string environment = "XDG_CACHE_HOME='" + cache.string() + "'";
    auto search = [&](std::string_view query) {
        return call_tool(home.path(), "search_library '{\"query\":\"" + std::string(query) + "\"}'",
                         environment);
    };
    const ToolRun no_root = search("knight");
    EXPECT_EQ(no_root.status, 1);
    EXPECT_EQ(no_root.err, "No root folder set\n");
    // There is still no root folder, yet a query of blanks succeeds: it is answered with an empty
    // list and the missing root is no error.
    const ToolRun blank = search("  ");
    EXPECT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out, "{\"pictures\":[]}\n");

    testing::write(home.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json",
                   "{\"rootFolder\":\"" + root.string() + "\"}");
    const fs::path shots = root / "Characters" / "Vicki" / "Shots";
    const std::string settings = "Steps: 20, Sampler: Euler a, CFG scale: 7, Seed: 1, Size: 3x2";
    testing::write(shots / "a.png", testing::png_with_text("parameters", "a knight\n" + settings));
    const ToolRun first = search("knight");
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string a = (shots / "a.png").string();
    EXPECT_EQ(first.out,
              R"({"pictures":[{"url":")" + asset_url(a) + R"(","path":")" + a + R"("}]})" "\n");
    EXPECT_TRUE(fs::exists(cache / "QuorivaneCharacterDashboard" / "index.sqlite3"));

    // A picture added after the first search is found by the next, a removed one no more.
    testing::write(shots / "b.png", testing::png_with_text("parameters", "another knight\n" + settings));
    fs::remove(shots / "a.png");
    // One search has to notice both changes: the answer names b.png and no longer a.png, though
    // the search before had found a.png.
    const ToolRun second = search("knight");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find(asset_url((shots / "b.png").string())), std::string::npos);
    EXPECT_EQ(second.out.find(asset_url(a)), std::string::npos);
    const ToolRun item = search("vick");
    // Items are the page's own to find: a picture is not found by its item's name.
    EXPECT_EQ(item.out, R"({"pictures":[]})"
                        "\n");
}

}  // namespace
}  // namespace quorivane
