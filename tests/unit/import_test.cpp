// Copying pictures into the library on real folders, with the real trash for pictures that make
// way: what is counted, what lies in the folder and in the trash afterwards, and that no
// failure loses a picture or leaves a partial file.
#include "library/import.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/trash.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::TempDir;
using testing::write;
using Strings = std::vector<std::string>;

Strings entries(const fs::path& folder) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// GLib reads HOME and XDG_DATA_HOME once per process and keeps them, so all these tests share
// one home, set before the first trashing, beside their temporary folders: on the same file
// system, the trash is $XDG_DATA_HOME/Trash.
const fs::path& trash_folder() {
    static const TempDir home;
    static const fs::path trash = [] {
        const fs::path data = home.path() / "data";
        testing::ScopedEnv home_variable("HOME", home.path().string());
        testing::ScopedEnv data_variable("XDG_DATA_HOME", data.string());
        g_get_home_dir();
        g_get_user_data_dir();
        return data / "Trash";
    }();
    return trash;
}

struct Trashed {
    std::string original_path;
    std::string contents;
    bool operator==(const Trashed&) const = default;
};

void PrintTo(const Trashed& t, std::ostream* out) {
    *out << "{" << t.original_path << ": " << t.contents << "}";
}

// Everything in the trash, by its recorded original path; sorted by contents.
std::vector<Trashed> trashed() {
    std::vector<Trashed> found;
    const fs::path info = trash_folder() / "info";
    if (!fs::exists(info)) return found;
    for (const auto& entry : fs::directory_iterator(info)) {
        std::istringstream lines(contents(entry.path()));
        std::string original;
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Path=")) original = line.substr(5);
        found.push_back(
            {original, contents(trash_folder() / "files" / entry.path().stem().string())});
    }
    std::sort(found.begin(), found.end(),
              [](const Trashed& a, const Trashed& b) { return a.contents < b.contents; });
    return found;
}

// The real trash, with a record of the paths it was asked to take.
struct RecordingTrash {
    Strings asked;
    MoveToTrash function() {
        return [this](const std::string& path) {
            asked.push_back(path);
            return move_to_trash(path);
        };
    }
};

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& trash = trash_folder();
        ASSERT_EQ(fs::path(g_get_user_data_dir()) / "Trash", trash)
            << "GLib read XDG_DATA_HOME before these tests";
        ASSERT_EQ(fs::path(g_get_home_dir()), trash.parent_path().parent_path());
        fs::remove_all(trash);
    }

    std::string source(std::string_view name) const { return (sources / name).string(); }

    TempDir dir;
    fs::path sources = dir.path() / "src";
    fs::path target = dir.path() / "Library" / "Characters" / "Vicki" / "Angles";
};

TEST_F(Import, CopiesEachRegularFileUnderItsOwnNameAndSkipsTheRest) {
    write(sources / "a.png", "A");
    write(sources / "b.png", "B");
    write(sources / "sub" / "c.png", "C");
    write(sources / "other" / "a.png", "A2");
    fs::permissions(sources / "a.png", fs::perms(0640));
    fs::permissions(sources / "b.png", fs::perms(0755));
    fs::create_symlink("b.png", sources / "link.png");
    fs::create_symlink("nothing.png", sources / "dangling.png");

    struct Case {
        const char* what;
        Strings files;  // relative to the sources, unless absolute
        std::size_t count;
        std::vector<std::pair<std::string, std::string>> result;  // name in target, source
        Strings trashed;                                          // contents
    };
    const Case cases[] = {
        {"nothing given", {}, 0, {}, {}},
        {"missing source skipped",
         {"a.png", "missing.png", "b.png"},
         2,
         {{"a.png", "a.png"}, {"b.png", "b.png"}},
         {}},
        {"folder skipped", {"sub", "sub/c.png"}, 1, {{"c.png", "sub/c.png"}}, {}},
        {"symbolic link followed, copied under its own name",
         {"link.png"},
         1,
         {{"link.png", "b.png"}},
         {}},
        {"dangling link skipped", {"dangling.png"}, 0, {}, {}},
        {"paths without a file name skipped",
         {"/", "sub/..", "sub/.", "a.png/", "", std::string("a.png\0.png", 10)},
         0,
         {},
         {}},
        {"same name twice: the later wins, the earlier goes to the trash",
         {"a.png", "other/a.png"},
         2,
         {{"a.png", "other/a.png"}},
         {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target.parent_path().parent_path());
        fs::remove_all(trash_folder());
        Strings files;
        for (const auto& file : c.files)
            files.push_back(file.starts_with("/") ? file : source(file));

        EXPECT_EQ(copy_files_to_folder(files, target.string(), move_to_trash), c.count);
        ASSERT_TRUE(fs::is_directory(target)) << "created even when nothing is copied";
        Strings names;
        for (const auto& [name, from] : c.result) {
            names.push_back(name);
            EXPECT_EQ(contents(target / name), contents(sources / from));
            const struct stat copy = status_of(target / name);
            EXPECT_TRUE(S_ISREG(copy.st_mode)) << name;
            EXPECT_EQ(
                copy.st_mode & 07777,
                static_cast<mode_t>(fs::status(sources / from).permissions() & fs::perms::all))
                << name;
        }
        EXPECT_EQ(entries(target), names) << "nothing else, no temporary file";
        std::vector<Trashed> expected_trash;
        for (const auto& old : c.trashed)
            expected_trash.push_back({(target / "a.png").string(), old});
        EXPECT_EQ(trashed(), expected_trash);
    }
}

TEST_F(Import, AnExistingFileOfTheSameNameIsKeptOrGoesToTheTrash) {
    enum class Source { other_file, the_destination, link_to_the_destination };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> existing;  // placed at the destination
        Source source;
        bool trash_works;
        std::size_t count;
        std::string result;  // at the destination afterwards
        std::vector<Trashed> trashed;
    };
    const auto file = [](std::string bytes) {
        return [bytes](const fs::path& path) { write(path, bytes); };
    };
    const fs::path destination = target / "a.png";
    const fs::path elsewhere = dir.path() / "elsewhere.png";
    const Case cases[] = {
        {"same contents: nothing to copy", file("A"), Source::other_file, true, 1, "A", {}},
        {"other contents: the old one goes to the trash",
         file("old"),
         Source::other_file,
         true,
         1,
         "A",
         {{destination.string(), "old"}}},
        {"longer contents that begin with the new ones: replaced too",
         file("AA"),
         Source::other_file,
         true,
         1,
         "A",
         {{destination.string(), "AA"}}},
        {"trash refuses: the old one stays, not counted",
         file("old"),
         Source::other_file,
         false,
         0,
         "old",
         {}},
        {"the file itself: kept, counted",
         file("mine"),
         Source::the_destination,
         true,
         1,
         "mine",
         {}},
        {"a link to the file itself: kept, counted",
         file("mine"),
         Source::link_to_the_destination,
         true,
         1,
         "mine",
         {}},
        {"a link to another file: the link goes to the trash, its target stays",
         [&](const fs::path& path) {
             write(elsewhere, "E");
             fs::create_directories(path.parent_path());
             fs::create_symlink(elsewhere, path);
         },
         Source::other_file,
         true,
         1,
         "A",
         {{destination.string(), "E"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "Library");
        fs::remove_all(sources);
        fs::remove_all(trash_folder());
        c.existing(destination);
        std::string from = source("a.png");
        switch (c.source) {
            case Source::other_file:
                write(from, "A");
                break;
            case Source::the_destination:
                from = destination.string();
                break;
            case Source::link_to_the_destination:
                fs::create_directories(sources);
                fs::create_symlink(destination, from);
                break;
        }
        const auto inode = status_of(destination).st_ino;
        RecordingTrash trash;
        const MoveToTrash refusing = [&](const std::string& path) {
            trash.asked.push_back(path);
            return std::expected<void, std::string>(std::unexpected("refused"));
        };

        EXPECT_EQ(copy_files_to_folder({from}, target.string(),
                                       c.trash_works ? trash.function() : refusing),
                  c.count);
        EXPECT_EQ(contents(destination), c.result);
        EXPECT_EQ(entries(target), Strings{"a.png"});
        EXPECT_EQ(trashed(), c.trashed);
        const bool replaced = !c.trashed.empty();
        if (!replaced) {
            EXPECT_EQ(status_of(destination).st_ino, inode) << "not rewritten";
        }
        EXPECT_EQ(trash.asked,
                  replaced || !c.trash_works ? Strings{destination.string()} : Strings{});
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(contents(elsewhere), "E");
        }
    }
}

TEST_F(Import, APictureThatArrivesWhileTheOldOneIsTrashedIsNotOverwritten) {
    const fs::path destination = target / "a.png";
    write(destination, "old");
    write(sources / "a.png", "A");
    // Another import puts its own picture there just after the old one went to the trash.
    bool raced = false;
    const MoveToTrash racing = [&](const std::string& path) {
        auto moved = move_to_trash(path);
        if (!raced) write(destination, "racer");
        raced = true;
        return moved;
    };
    EXPECT_EQ(copy_files_to_folder({source("a.png")}, target.string(), racing), 1u);
    EXPECT_EQ(contents(destination), "A");
    EXPECT_EQ(trashed(), (std::vector<Trashed>{{destination.string(), "old"},
                                               {destination.string(), "racer"}}));
    EXPECT_EQ(entries(target), Strings{"a.png"});
}

TEST_F(Import, AFolderOfTheSameNameStaysAndTheFileIsSkipped) {
    write(target / "a.png" / "inside.png", "inside");
    write(sources / "a.png", "A");
    EXPECT_EQ(copy_files_to_folder({source("a.png")}, target.string(), move_to_trash), 0u);
    EXPECT_EQ(contents(target / "a.png" / "inside.png"), "inside");
    EXPECT_EQ(entries(target), Strings{"a.png"});
    EXPECT_EQ(trashed(), std::vector<Trashed>{});
}

TEST_F(Import, ACopyThatFailsHalfWayLeavesTheOldPictureAndNoPartialFile) {
    const std::string big(64 * 1024, 'x');
    for (const bool with_old_picture : {false, true}) {
        SCOPED_TRACE(with_old_picture ? "over an old picture" : "into an empty folder");
        fs::remove_all(target);
        write(sources / "a.png", big);
        fs::create_directories(target);
        if (with_old_picture) write(target / "a.png", "old");
        std::expected<std::size_t, std::string> count;
        RecordingTrash trash;
        {
            testing::FileSizeLimit limit(4096);
            count = copy_files_to_folder({source("a.png")}, target.string(), trash.function());
        }
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(entries(target), with_old_picture ? Strings{"a.png"} : Strings{});
        if (with_old_picture) {
            EXPECT_EQ(contents(target / "a.png"), "old");
        }
        EXPECT_EQ(trash.asked, Strings{});
        EXPECT_EQ(contents(sources / "a.png"), big);
    }
}

TEST_F(Import, ATargetFolderThatCannotBeCreatedFailsTheCommand) {
    struct Case {
        const char* what;
        const char* file;    // placed under the temporary folder
        std::string folder;  // the target, under the temporary folder
        std::string error;
    };
    const Case cases[] = {
        {"a file at the target", "Angles", "Angles", "File exists (os error 17)"},
        {"a file above it", "Vicki", "Vicki/Angles", "Not a directory (os error 20)"},
        {"an over-long name", "other", std::string(256, 'n'), "File name too long (os error 36)"},
    };
    write(sources / "a.png", "A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir library;
        write(library.path() / c.file, "in the way");
        EXPECT_EQ(copy_files_to_folder({source("a.png")}, (library.path() / c.folder).string(),
                                       move_to_trash),
                  std::unexpected(c.error));
        EXPECT_EQ(entries(library.path()), Strings{c.file});
        EXPECT_EQ(contents(library.path() / c.file), "in the way");
    }
}

TEST_F(Import, TheTrashKeepsAFileWithItsOriginalPath) {
    const fs::path file = dir.path() / "Zo\xC3\xAB old.png";
    write(file, "old");
    ASSERT_EQ(move_to_trash(file.string()), (std::expected<void, std::string>{}));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(trashed().size(), 1u);
    EXPECT_EQ(trashed().front().contents, "old");

    const auto missing = move_to_trash((dir.path() / "missing.png").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.png"), std::string::npos) << missing.error();
    EXPECT_EQ(trashed().size(), 1u);
}

}  // namespace
}  // namespace quorivane
