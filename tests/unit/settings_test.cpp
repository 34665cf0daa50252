// The settings store on real folders: where the file lives, how it is read and written, and
// what choosing a root folder leaves on disk.
#include "library/settings.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::FreshHome;
using testing::TempDir;
using testing::write;

// Returns a picker that ignores the title and the start folder it is given and gives back a fixed
// answer; std::nullopt plays the part of a cancelled dialog. The lambda holds its own copy of the
// answer, so the picker stays valid after this function has returned.
FolderPicker choosing(std::optional<fs::path> folder) {
    return [folder](std::string_view, const fs::path&) { return folder; };
}

// Lists a single level, without descending into subfolders. Directory iteration has no defined
// order, so the names are sorted to let tests compare against a fixed vector. The folder must
// exist, or the iterator throws.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Works on plain values, so both platforms' rules are checked on whichever system runs the test.
TEST(SettingsFolder, FollowsEachPlatformsConvention) {
    struct Case {
        Platform platform;
        UserDirs dirs;
        const char* expected;
    };
    // On Linux the second directory wins when it is absolute, even without a home folder; a
    // relative one such as "relative/cfg" is ignored in favour of /home/ann/.config. On macOS the
    // second directory plays no part. With nothing usable, the folder falls back to one below the
    // current directory.
    const Case cases[] = {
        {Platform::Linux,
         {"/home/ann", std::nullopt},
         "/home/ann/.config/QuorivaneCharacterDashboard"},
        {Platform::Linux, {"/home/ann", "/cfg"}, "/cfg/QuorivaneCharacterDashboard"},
        {Platform::Linux,
         {"/home/ann", "relative/cfg"},
         "/home/ann/.config/QuorivaneCharacterDashboard"},
        {Platform::Linux, {std::nullopt, "/cfg"}, "/cfg/QuorivaneCharacterDashboard"},
        {Platform::Linux, {std::nullopt, std::nullopt}, "./QuorivaneCharacterDashboard"},
        {Platform::MacOS,
         {"/Users/ann", "/cfg"},
         "/Users/ann/Library/Application Support/QuorivaneCharacterDashboard"},
        {Platform::MacOS, {std::nullopt, std::nullopt}, "./QuorivaneCharacterDashboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(settings_folder(c.platform, c.dirs), fs::path(c.expected));
    }
}

TEST(RootFolderLookup, AnswersOnlyAStringUnderRootFolderOfATopLevelObject) {
    using namespace std::string_literals;
    struct Case {
        std::string file;
        std::optional<std::string> expected;
    };
    // The expected values keep two outcomes apart: an empty string is a real answer, while
    // std::nullopt covers a missing key, a value of another type, and text that can't be parsed.
    // Cases with a NUL byte need the s suffix, because building a std::string from a plain literal
    // would stop at the first NUL and drop the part under test.
    const Case cases[] = {
        {R"({"rootFolder":"/Volumes/Art/Library"})", "/Volumes/Art/Library"},
        {R"({ "theme": "dark", "rootFolder" : "/a b", "n": [1] })", "/a b"},
        {R"({"rootFolder":""})", ""},
        {R"({"rootFolder":"/a \"q\" \\ \u00e4"})", "/a \"q\" \\ \xC3\xA4"},
        {R"({"rootFolder":42})", std::nullopt},
        {R"({"rootFolder":null})", std::nullopt},
        {R"({"rootFolder":["/a"]})", std::nullopt},
        {R"({"rootFolder":{"path":"/a"}})", std::nullopt},
        {R"({"other":"/a"})", std::nullopt},
        {R"(["/a"])", std::nullopt},
        {R"("/a")", std::nullopt},
        {"rootFolder=/a", std::nullopt},
        {R"({"rootFolder":"/a")", std::nullopt},
        {"", std::nullopt},
        {"{\"rootFolder\":\"/a\xFF\"}", std::nullopt},  // not UTF-8: unreadable
        // A NUL byte is no end of the text: with what follows it, the text is not JSON.
        {"{\"rootFolder\":\"/a\"}\0"s, std::nullopt},
        {"{\"rootFolder\":\"/a\"}\0{\"rootFolder\":\"/b\"}"s, std::nullopt},
        {"{\"rootFolder\":\"/a\"}\n \0 \n"s, std::nullopt},
        {"\0{\"rootFolder\":\"/a\"}"s, std::nullopt},
        {"{\"rootFolder\":\"/a\0b\"}"s, std::nullopt},   // raw, not escaped, inside a string
        {"{\"rootFolder\":\"/a\\u0000b\"}"s, "/a\0b"s},  // escaped: a NUL in the value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new home for each case keeps one case's settings file from answering for the next.
        FreshHome home;
        write(home.settings_file(), c.file);
        EXPECT_EQ(get_root_folder(), c.expected);
        EXPECT_EQ(contents(home.settings_file()), c.file) << "reading never changes the file";
    }
}

// Looking up the folder has a side effect: the settings folder appears, but no settings file is
// put into it.
TEST(RootFolderLookup, FreshAccountAnswersNothingAndCreatesTheEmptySettingsFolder) {
    FreshHome home;
    EXPECT_EQ(get_root_folder(), std::nullopt);
    ASSERT_TRUE(fs::is_directory(home.settings_file().parent_path()));
    EXPECT_TRUE(fs::is_empty(home.settings_file().parent_path()));
}

// The lookup hands back the saved text without checking the disk, so a caller must be ready for a
// folder that is missing.
TEST(RootFolderLookup, AnswersASavedFolderThatNoLongerExists) {
    FreshHome home;
    write(home.settings_file(), R"({"rootFolder":"/no/such/folder"})");
    EXPECT_EQ(get_root_folder(), "/no/such/folder");
}

TEST(SelectRootFolder, SavesTheChoiceCompactAndCreatesTheCategoryFolders) {
    FreshHome home;
    TempDir library;
    const fs::path root = library.path() / "Art \"Library\" \\ Ä";
    fs::create_directory(root);

    EXPECT_EQ(select_root_folder(choosing(root)), root.string());
    // The temporary folder's own path is spliced in unescaped, so this comparison relies on that
    // path holding no quotes or backslashes. The expected text has no spaces around the colon and
    // no final newline.
    EXPECT_EQ(contents(home.settings_file()),
              R"({"rootFolder":")" + library.path().string() + R"(/Art \"Library\" \\ Ä"})");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Characters", "Locations", "Projects"}));
    EXPECT_EQ(get_root_folder(), root.string()) << "quotes and backslashes round-trip";
}

TEST(SelectRootFolder, OpensThePickerInTheCurrentLibraryOrElseTheHomeFolderWithItsTitle) {
    struct Case {
        const char* what;
        const char* settings;  // nullptr: no settings file; <library> stands for a real folder
        bool starts_in_library;
    };
    const Case cases[] = {
        {"the library folder", R"({"rootFolder":"<library>"})", true},
        {"no library yet", nullptr, false},
        {"a library folder that is gone", R"({"rootFolder":"/no/such/library"})", false},
        {"a settings file that is not JSON", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshHome home;
        TempDir library;
        if (c.settings != nullptr) {
            std::string text = c.settings;
            // The temporary path is known only at run time, so it replaces the placeholder here; 9
            // is the length of "<library>".
            if (const auto at = text.find("<library>"); at != std::string::npos)
                text.replace(at, 9, library.path().string());
            write(home.settings_file(), text);
        }
        std::string title;
        fs::path started;
        // Records what it was asked and then cancels, so nothing is saved. The title is copied
        // into a std::string because a string_view need not outlive the call.
        const FolderPicker picker = [&](std::string_view asked, const fs::path& start) {
            title = asked;
            started = start;
            return std::optional<fs::path>();
        };
        EXPECT_EQ(select_root_folder(picker, "Choose the library folder"), std::nullopt);
        EXPECT_EQ(title, "Choose the library folder");
        EXPECT_EQ(started, c.starts_in_library ? library.path() : home.dir.path());
    }
}

TEST(SelectRootFolder, KeepsWhatTheFolderAlreadyHolds) {
    FreshHome home;
    TempDir library;
    // One category folder exists beforehand with a file in it, so creating the categories has to
    // accept an existing folder and leave its contents alone.
    write(library.path() / "Characters" / "Vicki" / "_meta.json", "{\"name\":\"Vicki\"}");
    write(library.path() / "notes.txt", "mine");

    EXPECT_EQ(select_root_folder(choosing(library.path())), library.path().string());
    EXPECT_EQ(contents(library.path() / "Characters" / "Vicki" / "_meta.json"),
              "{\"name\":\"Vicki\"}");
    EXPECT_EQ(contents(library.path() / "notes.txt"), "mine");
    // The sort compares bytes, which puts "notes.txt" after the capitalised names.
    EXPECT_EQ(entries(library.path()),
              (std::vector<std::string>{"Characters", "Locations", "Projects", "notes.txt"}));
}

TEST(SelectRootFolder, CancelLeavesAnEarlierChoiceUntouched) {
    FreshHome home;
    const std::string earlier = R"({"rootFolder":"/earlier","theme":"dark"})";
    write(home.settings_file(), earlier);
    // Cancelling is a successful result holding std::nullopt, distinct from the error branch that
    // a failed save takes.
    EXPECT_EQ(select_root_folder(choosing(std::nullopt)), std::nullopt);
    EXPECT_EQ(contents(home.settings_file()), earlier);
}

// Saving builds the file anew instead of merging into it, so "theme" is lost along with the old
// root.
TEST(SelectRootFolder, RewritesAFileWithFurtherKeysToRootFolderAlone) {
    FreshHome home;
    TempDir library;
    write(home.settings_file(), R"({"theme":"dark","rootFolder":"/old"})");
    select_root_folder(choosing(library.path()));
    EXPECT_EQ(contents(home.settings_file()),
              R"({"rootFolder":")" + library.path().string() + R"("})");
}

TEST(SelectRootFolder, NamesThatAreNotUtf8AreSavedWithReplacementCharacters) {
    FreshHome home;
    TempDir library;
    const fs::path root = library.path() / "bad\xFFname";
    fs::create_directory(root);
    // The single byte FF becomes the three bytes EF BF BD, the UTF-8 form of U+FFFD. That text is
    // what gets returned and saved, while the category folders are created through the original
    // path.
    const std::string text = library.path().string() + "/bad\xEF\xBF\xBDname";
    EXPECT_EQ(select_root_folder(choosing(root)), text);
    EXPECT_TRUE(fs::is_directory(root / "Characters")) << "created under the real folder";
    EXPECT_EQ(get_root_folder(), text);
}

TEST(SelectRootFolder, AChoiceThatCannotBeSavedIsAnErrorAndTheEarlierOneStays) {
    // Ways to fail that hold for root too, who may write whatever the permission bits say.
    struct Case {
        const char* what;
        bool home_is_a_file;                 // a regular file where the home folder should be
        bool settings_folder_is_a_file;      // ... where the settings folder should be
        std::optional<std::string> earlier;  // settings file before
        rlim_t size_limit;                   // a full disk
        std::string error;
    };
    // At 16 bytes the limit admits the 15 characters of {"rootFolder":" and one character of the
    // path, so the new file can't be completed.
    const std::string earlier = R"({"rootFolder":"/earlier","theme":"dark"})";
    const Case cases[] = {
        {"a file in place of the home folder", true, false, std::nullopt, RLIM_INFINITY,
         "Not a directory (os error 20)"},
        {"a file in place of the settings folder", false, true, std::nullopt, RLIM_INFINITY,
         "Not a directory (os error 20)"},
        {"a full disk", false, false, earlier, 16, "File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshHome home;
        // Declared outside the if so that the changed HOME still holds for the lookup further
        // down, and after home so that it is destroyed first.
        std::optional<testing::ScopedEnv> home_file;
        if (c.home_is_a_file) {
            write(home.dir.path() / "home-is-a-file", "x");
            home_file.emplace("HOME", (home.dir.path() / "home-is-a-file").string());
        }
        if (c.settings_folder_is_a_file) write(home.settings_file().parent_path(), "x");
        // The earlier file is longer than 16 bytes, so it has to be written before the size limit
        // is set.
        if (c.earlier) write(home.settings_file(), *c.earlier);
        TempDir library;

        // Declared outside the inner block so the result survives it. The limit covers the whole
        // process and must end before the checks run.
        std::expected<std::optional<std::string>, std::string> chosen;
        {
            std::optional<testing::FileSizeLimit> limit;
            if (c.size_limit != RLIM_INFINITY) limit.emplace(c.size_limit);
            // The chosen folder doesn't exist yet, so the call also has to create the root itself.
            chosen = select_root_folder(choosing(library.path() / "a much longer root folder"));
        }
        EXPECT_EQ(chosen, std::unexpected(c.error));
        // With a plain file blocking the settings folder, the lookup answers std::nullopt instead
        // of failing.
        EXPECT_EQ(get_root_folder(),
                  c.earlier ? std::optional<std::string>("/earlier") : std::nullopt);
        if (c.earlier) {
            EXPECT_EQ(contents(home.settings_file()), *c.earlier);
            // Finding config.json alone shows that no partly written file stays beside it after
            // the failure.
            EXPECT_EQ(entries(home.settings_file().parent_path()),
                      std::vector<std::string>{"config.json"});
        }
        if (c.settings_folder_is_a_file) {
            EXPECT_EQ(contents(home.settings_file().parent_path()), "x");
        }
        EXPECT_TRUE(fs::is_directory(library.path() / "a much longer root folder" / "Projects"))
            << "the category folders are made all the same";
    }
}

// Calls save_config directly, without a picker or category folders; its result carries the error
// text when the write fails.
TEST(SaveConfig, AFailedWriteLeavesTheOldFileWholeAndNoLeftovers) {
    FreshHome home;
    const std::string earlier = R"({"rootFolder":"/earlier"})";
    write(home.settings_file(), earlier);
    std::optional<std::string> error;
    {
        // The earlier file, 25 bytes long, is already in place. The limit therefore affects just
        // the save, and the block ends it before the checks.
        testing::FileSizeLimit limit(16);
        error = save_config("/a/much/longer/root/folder/that/does/not/fit");
    }
    EXPECT_EQ(error, "File too large (os error 27)");
    EXPECT_EQ(contents(home.settings_file()), earlier);
    EXPECT_EQ(entries(home.settings_file().parent_path()), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace quorivane
