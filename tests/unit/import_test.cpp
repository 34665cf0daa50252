// Copying pictures into the library on real folders, with the real trash for pictures that make
// way: what is counted, what lies in the folder and in the trash afterwards, and that no
// failure loses a picture or leaves a partial file.
#include "library/import.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/trash.hpp"
#include "test_support.hpp"

namespace quorivane {

// Found by the test framework's printer, next to the type.
void PrintTo(const ImportReport& r, std::ostream* out) {
    *out << "{copied " << r.copied << ", trashed " << r.trashed << ", kept beside " << r.kept_beside
         << "}";
}
// Argument-dependent lookup reaches this overload because ImportReport is a template argument of
// the std::expected, so its namespace is searched too. A success is passed to the plain overload
// and a failure prints its text in quotes, so a failed comparison shows which of the two came
// back.
void PrintTo(const std::expected<ImportReport, std::string>& r, std::ostream* out) {
    if (r)
        PrintTo(*r, out);
    else
        *out << "error \"" << r.error() << "\"";
}

namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::TempDir;
using testing::write;
using Strings = std::vector<std::string>;

// Lists hidden files and folders as well, so a temporary file left in the target shows up as an
// extra name. Directory order is unspecified, hence the sort. It goes by bytes: "a (2).png" comes
// before "a.png" because a space sorts before a dot, and expected lists must follow that order. A
// missing folder throws.
Strings entries(const fs::path& folder) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a symbolic link is reported as a link and not as the file it points to. If the
// call fails, the test is marked as failed but goes on with a zeroed struct.
struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// GLib reads HOME and XDG_DATA_HOME once per process and keeps them, so all these tests share
// one home, set before the first trashing, beside their temporary folders: on the same file
// system, the trash is $XDG_DATA_HOME/Trash.
const fs::path& trash_folder() {
    // Both statics are set up on the first call and live until the process ends. The home must be
    // declared first, because the lambda that works out the trash path reads it.
    static const TempDir home;
    static const fs::path trash = [] {
        const fs::path data = home.path() / "data";
        // The two guards last only until the lambda returns, so the GLib calls have to stand
        // inside it. They make GLib take in these values and keep them for the later trashing.
        testing::ScopedEnv home_variable("HOME", home.path().string());
        testing::ScopedEnv data_variable("XDG_DATA_HOME", data.string());
        g_get_home_dir();
        g_get_user_data_dir();
        return data / "Trash";
    }();
    return trash;
}

// One trashed file. The defaulted comparison lets whole vectors of these be compared, and the
// printer below makes a mismatch readable.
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
    // Follows the layout of the desktop trash: "info" holds one ".trashinfo" text file for each
    // trashed entry, and "files" holds the entry itself under the same base name. That name can
    // differ from the original when two files of one name are trashed, so the original path is
    // read from the "Path=" line. The line is returned as written, without undoing its
    // percent-encoding.
    std::vector<Trashed> found;
    const fs::path info = trash_folder() / "info";
    // No "info" folder exists until something has been trashed, and iterating a missing folder
    // would throw.
    if (!fs::exists(info)) return found;
    for (const auto& entry : fs::directory_iterator(info)) {
        std::istringstream lines(contents(entry.path()));
        std::string original;
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Path=")) original = line.substr(5);
        // The stem drops the last extension only: "a.png.trashinfo" leads to "files/a.png". If the
        // trashed entry is a symbolic link, what is read here is the contents of the file it
        // points to.
        found.push_back(
            {original, contents(trash_folder() / "files" / entry.path().stem().string())});
    }
    // Contents tell apart entries that share one original path, as "old" and "racer" do in the
    // race test. Expected lists with several entries must therefore be ordered by contents, not by
    // path.
    std::sort(found.begin(), found.end(),
              [](const Trashed& a, const Trashed& b) { return a.contents < b.contents; });
    return found;
}

// The real trash, with a record of the paths it was asked to take.
struct RecordingTrash {
    // The path is noted before the move is tried, so a refused request is recorded too. The
    // returned function captures this object by pointer, so the object must outlive the import
    // that uses it.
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
    // Calling trash_folder() first matters: it points GLib at the shared home before the checks
    // below ask GLib for its folders. If GLib had cached other values earlier, the fatal
    // assertions end the test here, before its body could trash anything into another home.
    void SetUp() override {
        const fs::path& trash = trash_folder();
        ASSERT_EQ(fs::path(g_get_user_data_dir()) / "Trash", trash)
            << "GLib read XDG_DATA_HOME before these tests";
        ASSERT_EQ(fs::path(g_get_home_dir()), trash.parent_path().parent_path());
        // The home is shared by the tests of one process, so the trash is emptied here; otherwise
        // entries of an earlier test would turn up in trashed().
        fs::remove_all(trash);
    }

    std::string source(std::string_view name) const { return (sources / name).string(); }

    // Members are initialised in the order of declaration, and both paths below are built from
    // this folder, so it must stay first. Neither path exists on disk until a test or the import
    // creates it.
    TempDir dir;
    fs::path sources = dir.path() / "src";
    fs::path target = dir.path() / "Library" / "Characters" / "Vicki" / "Angles";
};

// The sources are written once and only read by the cases, while the target and the trash are
// cleared before each case. A case can therefore be added or moved without affecting the others.
TEST_F(Import, CopiesEachRegularFileUnderItsOwnNameAndSkipsTheRest) {
    write(sources / "a.png", "A");
    write(sources / "b.png", "B");
    write(sources / "sub" / "c.png", "C");
    write(sources / "other" / "a.png", "A2");
    // Two different modes, so that a copy made with one fixed mode would fail on at least one of
    // them. 0755 is also what "link.png" must get, since its mode is compared with that of the
    // file behind the link.
    fs::permissions(sources / "a.png", fs::perms(0640));
    fs::permissions(sources / "b.png", fs::perms(0755));
    fs::create_symlink("b.png", sources / "link.png");
    fs::create_symlink("nothing.png", sources / "dangling.png");

    // The count covers given files, not names left in the target: with "a.png" and "other/a.png"
    // it is 2 although one name remains. The result must be sorted by name, because its names are
    // compared directly with entries().
    struct Case {
        const char* what;
        Strings files;  // relative to the sources, unless absolute
        std::size_t count;
        std::vector<std::pair<std::string, std::string>> result;  // name in target, source
        Strings trashed;                                          // contents
    };
    // The path with a NUL is built with an explicit length of 10, or the string would end after
    // "a.png". Read as a C string it would name an existing picture, so this case shows that such
    // a path is skipped and not cut short.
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
        // Goes up two levels from "Angles" and removes "Characters", so each import has to create
        // the whole chain below it again.
        fs::remove_all(target.parent_path().parent_path());
        fs::remove_all(trash_folder());
        Strings files;
        for (const auto& file : c.files)
            files.push_back(file.starts_with("/") ? file : source(file));

        EXPECT_EQ(copy_files_to_folder(files, target.string(), move_to_trash),
                  (ImportReport{c.count, c.trashed.size(), 0}));
        ASSERT_TRUE(fs::is_directory(target)) << "created even when nothing is copied";
        Strings names;
        for (const auto& [name, from] : c.result) {
            names.push_back(name);
            EXPECT_EQ(contents(target / name), contents(sources / from));
            // status_of() does not follow links, so a copied "link.png" that was itself a link
            // would fail the regular-file check. On the source side fs::status does follow the
            // link and gives the mode of "b.png".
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
    // Says which path is handed to the import: a separate file with the contents "A", the
    // destination itself, or a link in the sources that leads to the destination.
    enum class Source { other_file, the_destination, link_to_the_destination };
    // The last field has a default, so cases in which nothing is kept beside can leave it out. An
    // empty trashed list also means that the destination must keep its inode.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> existing;  // placed at the destination
        Source source;
        bool trash_works;
        std::size_t count;
        std::string result;  // at the destination afterwards
        std::vector<Trashed> trashed;
        std::optional<std::string> beside = {};  // in "a (2).png" afterwards
    };
    // The returned lambda takes the bytes by copy, because it is stored in a case and runs long
    // after this call's parameter is gone.
    const auto file = [](std::string bytes) {
        return [bytes](const fs::path& path) { write(path, bytes); };
    };
    const fs::path destination = target / "a.png";
    const fs::path elsewhere = dir.path() / "elsewhere.png";
    // "AA" against a new "A" covers a comparison that stops where the shorter file ends: it would
    // call the two equal and leave the old picture in place.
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
        {"trash refuses: the old one stays, the new one is kept beside it",
         file("old"),
         Source::other_file,
         false,
         1,
         "old",
         {},
         "A"},
        {"trash refuses, but the same contents are already there: nothing to copy",
         file("A"),
         Source::other_file,
         false,
         1,
         "A",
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
             // The file lies outside both "Library" and the sources, so the clean-up between cases
             // does not remove it. The link to it still resolves after being moved into the trash,
             // which is why the expected trashed contents are "E".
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
        // Taken after the existing file is placed and before the import. Contents alone could not
        // show that an equal file was replaced by a fresh copy; a changed inode does.
        const auto inode = status_of(destination).st_ino;
        RecordingTrash trash;
        // Notes the path in the same list as the real trash, so one check at the end of the loop
        // covers both kinds of case.
        const MoveToTrash refusing = [&](const std::string& path) {
            trash.asked.push_back(path);
            return std::expected<void, std::string>(std::unexpected("refused"));
        };

        EXPECT_EQ(copy_files_to_folder({from}, target.string(),
                                       c.trash_works ? trash.function() : refusing),
                  (ImportReport{c.count, c.trashed.size(), c.beside ? 1u : 0u}));
        EXPECT_EQ(contents(destination), c.result);
        EXPECT_EQ(entries(target), c.beside ? (Strings{"a (2).png", "a.png"}) : Strings{"a.png"});
        if (c.beside) {
            EXPECT_EQ(contents(target / "a (2).png"), *c.beside);
        }
        EXPECT_EQ(trashed(), c.trashed);
        const bool replaced = !c.trashed.empty();
        if (!replaced) {
            EXPECT_EQ(status_of(destination).st_ino, inode) << "not rewritten";
        }
        // The trash is asked exactly once when the old file has to make way, whether it agrees or
        // refuses. It is not asked at all when the contents are equal or the source is the
        // destination itself.
        EXPECT_EQ(trash.asked, replaced || c.beside ? Strings{destination.string()} : Strings{});
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(contents(elsewhere), "E");
        }
    }
}

// Traces one collision. "old" is trashed, "racer" appears under the free name, and the import has
// to notice that the name is taken again, trash "racer" too and only then place "A". That gives
// one copied and two trashed.
TEST_F(Import, APictureThatArrivesWhileTheOldOneIsTrashedIsNotOverwritten) {
    const fs::path destination = target / "a.png";
    write(destination, "old");
    write(sources / "a.png", "A");
    // Another import puts its own picture there just after the old one went to the trash.
    bool raced = false;
    const MoveToTrash racing = [&](const std::string& path) {
        auto moved = move_to_trash(path);
        // The racer strikes once only. The second call just moves its file away, so the name stays
        // free and the import can finish.
        if (!raced) write(destination, "racer");
        raced = true;
        return moved;
    };
    EXPECT_EQ(copy_files_to_folder({source("a.png")}, target.string(), racing),
              (ImportReport{1, 2, 0}));
    EXPECT_EQ(contents(destination), "A");
    EXPECT_EQ(trashed(), (std::vector<Trashed>{{destination.string(), "old"},
                                               {destination.string(), "racer"}}));
    EXPECT_EQ(entries(target), Strings{"a.png"});
}

TEST_F(Import, WhereTheTrashRefusesTheNewPictureIsKeptBesideUnderTheFirstFreeName) {
    using Files = std::vector<std::pair<std::string, std::string>>;  // name, contents
    // The result lists the whole target, so a stray temporary file or an unexpected extra copy
    // fails the comparison. Folders appear in it with the contents "/", as they do in the existing
    // list.
    struct Case {
        const char* what;
        Files existing;  // in the target before; contents "/" makes a folder
        Files given;     // source path (relative), contents
        ImportReport report;
        Files result;  // the whole target afterwards, sorted by name
    };
    // In the second case "a (2).png" holds other bytes and "a (3).png" is a folder, so the copy
    // lands as "a (4).png". When one source is given twice, the second round finds its contents
    // already under "a (2).png": it is counted, giving 2 copied, but kept beside stays at 1.
    const Case cases[] = {
        {"the first free number",
         {{"a.png", "old"}},
         {{"a.png", "new"}},
         {1, 0, 1},
         {{"a (2).png", "new"}, {"a.png", "old"}}},
        {"numbers in use, and a folder, are passed over",
         {{"a.png", "old"}, {"a (2).png", "two"}, {"a (3).png", "/"}},
         {{"a.png", "new"}},
         {1, 0, 1},
         {{"a (2).png", "two"}, {"a (3).png", "/"}, {"a (4).png", "new"}, {"a.png", "old"}}},
        {"the same contents under a number: counted, not copied again",
         {{"a.png", "old"}, {"a (2).png", "other"}, {"a (3).png", "new"}},
         {{"a.png", "new"}},
         {1, 0, 0},
         {{"a (2).png", "other"}, {"a (3).png", "new"}, {"a.png", "old"}}},
        {"the number goes before the last extension only",
         {{"a.tar.png", "old"}},
         {{"a.tar.png", "new"}},
         {1, 0, 1},
         {{"a.tar (2).png", "new"}, {"a.tar.png", "old"}}},
        {"a name without extension, and a hidden one, get the number at the end",
         {{"notes", "old"}, {".hidden", "old"}},
         {{"notes", "new"}, {".hidden", "new"}},
         {2, 0, 2},
         {{".hidden", "old"}, {".hidden (2)", "new"}, {"notes", "old"}, {"notes (2)", "new"}}},
        {"two sources of the same name: the second lands as (2)",
         {},
         {{"a.png", "first"}, {"other/a.png", "second"}},
         {2, 0, 1},
         {{"a (2).png", "second"}, {"a.png", "first"}}},
        {"two sources of the same name over an old one: (2) and (3)",
         {{"a.png", "old"}},
         {{"a.png", "first"}, {"other/a.png", "second"}},
         {2, 0, 2},
         {{"a (2).png", "first"}, {"a (3).png", "second"}, {"a.png", "old"}}},
        {"the same source twice over an old one: kept beside once",
         {{"a.png", "old"}},
         {{"a.png", "new"}, {"a.png", "new"}},
         {2, 0, 1},
         {{"a (2).png", "new"}, {"a.png", "old"}}},
    };
    // Refuses without touching the disk, so the kept-beside path is tested without depending on
    // the file system under the temporary folder.
    const MoveToTrash refusing = [](const std::string&) {
        return std::expected<void, std::string>(std::unexpected("refused"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "Library");
        fs::remove_all(sources);
        for (const auto& [name, bytes] : c.existing) {
            if (bytes == "/")
                fs::create_directories(target / name);
            else
                write(target / name, bytes);
        }
        Strings files;
        // For a source listed twice this writes the same file again with the same bytes and adds
        // its path a second time, so the import sees a repeated argument and not two files.
        for (const auto& [path, bytes] : c.given) {
            write(sources / path, bytes);
            files.push_back(source(path));
        }

        EXPECT_EQ(copy_files_to_folder(files, target.string(), refusing), c.report);
        Files result;
        for (const auto& name : entries(target))
            result.emplace_back(name,
                                fs::is_directory(target / name) ? "/" : contents(target / name));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(trashed(), std::vector<Trashed>{});
    }
}

// The case that made pictures vanish without a word: a folder on a file system whose trash the
// system refuses (here a tmpfs), with the real trash.
TEST_F(Import, OnATmpfsTheOldPictureStaysAndTheNewOneIsKeptBeside) {
    // The file system type is read only if statfs succeeded. Without a writable tmpfs the test is
    // skipped, because elsewhere the real trash might accept the picture and the refusal would not
    // be tested.
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable tmpfs at /dev/shm";
    std::string pattern = "/dev/shm/qcd-import-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and the finished path is read back from it.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path shm = pattern;
    const fs::path folder = shm / "Vicki" / "Angles";
    write(folder / "a.png", "old");
    write(sources / "a.png", "A");
    write(sources / "b.png", "B");
    write(sources / "other" / "b.png", "B2");
    RecordingTrash trash;

    const auto report =
        copy_files_to_folder({source("a.png"), source("b.png"), source("other/b.png")},
                             folder.string(), trash.function());
    const Strings names = entries(folder);
    const std::string old_contents = contents(folder / "a.png");
    const std::string kept = contents(folder / "a (2).png");
    const std::string second = contents(folder / "b (2).png");
    // This folder lies outside the fixture's temporary folder, so the test removes it itself. The
    // removal comes after everything has been read into locals and before the checks.
    fs::remove_all(shm);

    // All three count as copied: "A" lands as "a (2).png", "B" under its free name, and "B2" finds
    // that "b.png" has just been taken and lands as "b (2).png". The last two steps show that a
    // picture from the same import is protected like an old one.
    EXPECT_EQ(report, (ImportReport{3, 0, 2}));
    EXPECT_EQ(names, (Strings{"a (2).png", "a.png", "b (2).png", "b.png"}));
    EXPECT_EQ(old_contents, "old");
    EXPECT_EQ(kept, "A");
    EXPECT_EQ(second, "B2");
    EXPECT_EQ(trash.asked, (Strings{(folder / "a.png").string(), (folder / "b.png").string()}))
        << "the trash was tried first";
    EXPECT_EQ(trashed(), std::vector<Trashed>{});
}

TEST_F(Import, TheNextImportRemovesWhatAKilledImportLeftAndNothingElse) {
    // A killed import's mark is unlocked: the system drops the lock with the process. Its
    // copies, and copies whose mark is gone, are leftovers too.
    const Strings leftovers = {".import-AbC123", ".import-AbC123-1", ".import-AbC123-27",
                               ".import-000000", ".import-Gone00-3"};
    // Near misses that must survive: five or seven characters instead of six, a hyphen among the
    // six, no leading dot, a capital I, an added extension, and a hyphen followed by no number or
    // by more than a number. Loosening the pattern would delete files that belong to the user.
    const Strings kept = {".import-abc12",        ".import-abc1234",
                          ".import-abc-12",       "import-abc123",
                          ".Import-abc123",       ".import-abc123.png",
                          ".import-AbC123-",      ".import-AbC123-1x",
                          ".import-AbC123-1.png", "a.png"};
    for (const auto& name : leftovers) write(target / name, "torn");
    for (const auto& name : kept) write(target / name, "mine");
    // Folders of those forms are no import's.
    fs::create_directories(target / ".import-folder");
    fs::create_directories(target / ".import-Gone00-4");
    // An import still at work (in this process or another) holds the lock on its mark.
    const fs::path live = target / ".import-Live42", live_copy = target / ".import-Live42-1";
    write(live, "");
    write(live_copy, "half");
    // A flock lock belongs to the open file description, so this one conflicts with the import's
    // own attempt even though both run in one process. It must be held before the import starts
    // and lasts until the descriptor is closed.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    write(sources / "b.png", "B");

    EXPECT_EQ(copy_files_to_folder({source("b.png")}, target.string(), move_to_trash),
              (ImportReport{1, 0, 0}));
    ::close(held);

    Strings expected = kept;
    expected.insert(expected.end(), {".import-Live42", ".import-Live42-1", ".import-folder",
                                     ".import-Gone00-4", "b.png"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(target), expected) << "the import's own mark is gone too";
    for (const auto& name : kept) EXPECT_EQ(contents(target / name), "mine") << name;
    EXPECT_EQ(contents(live_copy), "half");

    // Once its import is gone, the next import takes it away too, even one that copies nothing.
    EXPECT_EQ(copy_files_to_folder({}, target.string(), move_to_trash), ImportReport{});
    EXPECT_FALSE(fs::exists(live));
    EXPECT_FALSE(fs::exists(live_copy));
}

TEST_F(Import, ManyFilesAreCopiedWholeEvenWithFewDescriptorsLeft) {
    // More files than one batch (1,024) holds; empty ones, and a few larger than a read at once.
    constexpr int count = 1100;
    Strings files;
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        // Indexes divisible by 100 give 300,000 bytes, which makes 11 large files. The others
        // range from 0 to 1,200 bytes in steps of 100, so index 13 is empty and index 5 has 500.
        // The letter changes with each index, so mixed-up neighbours would be noticed unless both
        // are empty.
        const std::size_t size = i % 100 == 0 ? 300'000 : static_cast<std::size_t>(i % 13) * 100;
        write(sources / name, std::string(size, static_cast<char>('a' + i % 26)));
        files.push_back(source(name));
    }
    write(target / "p5.png", "old");  // one goes to the trash
    // A batch holds no descriptors: far fewer than its files will do.
    for (const rlim_t descriptors : {RLIM_INFINITY, rlim_t{32}}) {
        SCOPED_TRACE(descriptors == RLIM_INFINITY ? "as many descriptors as usual" : "32 at most");
        fs::remove_all(trash_folder());
        std::expected<ImportReport, std::string> report;
        {
            rlimit old{};
            ::getrlimit(RLIMIT_NOFILE, &old);
            rlimit limit = old;
            // Only the soft limit is lowered, so the old value can be set again after the call. In
            // the first round RLIM_INFINITY is the larger value and the minimum leaves the limit
            // as it was.
            limit.rlim_cur = std::min(old.rlim_cur, descriptors);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            report = copy_files_to_folder(files, target.string(), move_to_trash);
            ::setrlimit(RLIMIT_NOFILE, &old);
        }
        const bool first = descriptors == RLIM_INFINITY;
        EXPECT_EQ(report, (ImportReport{count, first ? 1u : 0u, 0}));
        Strings names;
        for (const auto& file : files) names.push_back(fs::path(file).filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(target), names) << "every file, no temporary one";
        // A fatal check, so that one broken copy ends the test instead of filling the output with
        // up to 1,100 failures.
        for (const auto& file : files)
            ASSERT_EQ(contents(target / fs::path(file).filename()), contents(file)) << file;
        fs::remove_all(target);
    }
}

TEST_F(Import, AFolderOfTheSameNameStaysAndTheFileIsSkipped) {
    // Writing a file below "a.png" makes that name a folder. The import must neither trash it nor
    // keep the picture beside it: the whole report stays at zero, and the command itself still
    // succeeds.
    write(target / "a.png" / "inside.png", "inside");
    write(sources / "a.png", "A");
    EXPECT_EQ(copy_files_to_folder({source("a.png")}, target.string(), move_to_trash),
              ImportReport{});
    EXPECT_EQ(contents(target / "a.png" / "inside.png"), "inside");
    EXPECT_EQ(entries(target), Strings{"a.png"});
    EXPECT_EQ(trashed(), std::vector<Trashed>{});
}

// The source has 65,536 bytes and the limit allows 4,096, so the copy fails after it has begun.
// One failed file is not an error of the command; it is simply left out of the count.
TEST_F(Import, ACopyThatFailsHalfWayLeavesTheOldPictureAndNoPartialFile) {
    const std::string big(64 * 1024, 'x');
    for (const bool with_old_picture : {false, true}) {
        SCOPED_TRACE(with_old_picture ? "over an old picture" : "into an empty folder");
        fs::remove_all(target);
        write(sources / "a.png", big);
        fs::create_directories(target);
        if (with_old_picture) write(target / "a.png", "old");
        std::expected<ImportReport, std::string> count;
        RecordingTrash trash;
        {
            // The limit is confined to this block, after the source and the old picture have been
            // written.
            testing::FileSizeLimit limit(4096);
            count = copy_files_to_folder({source("a.png")}, target.string(), trash.function());
        }
        EXPECT_EQ(count, ImportReport{});
        EXPECT_EQ(entries(target), with_old_picture ? Strings{"a.png"} : Strings{});
        if (with_old_picture) {
            EXPECT_EQ(contents(target / "a.png"), "old");
        }
        // The old picture may go to the trash only once the new copy is complete. Asking earlier
        // would leave the folder with neither picture when the copy fails.
        EXPECT_EQ(trash.asked, Strings{});
        EXPECT_EQ(contents(sources / "a.png"), big);
    }
}

TEST_F(Import, ATargetFolderThatCannotBeCreatedFailsTheCommand) {
    // Unlike a source that cannot be copied, a target that cannot be made is reported as an error.
    // A file at the last part of the path gives error 17, a file further up gives 20, and 256
    // characters are one more than a file name on Linux may have.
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
        // A new folder for each case keeps the blocking files apart, so the listing below can
        // demand that the blocking file is the only entry left.
        TempDir library;
        write(library.path() / c.file, "in the way");
        EXPECT_EQ(copy_files_to_folder({source("a.png")}, (library.path() / c.folder).string(),
                                       move_to_trash),
                  std::unexpected(c.error));
        EXPECT_EQ(entries(library.path()), Strings{c.file});
        EXPECT_EQ(contents(library.path() / c.file), "in the way");
    }
}

// Calls move_to_trash directly, with a name that holds a space and a non-ASCII letter, to show
// that the file leaves its folder and arrives whole.
TEST_F(Import, TheTrashKeepsAFileWithItsOriginalPath) {
    const fs::path file = dir.path() / "Zo\xC3\xAB old.png";
    write(file, "old");
    ASSERT_EQ(move_to_trash(file.string()), (std::expected<void, std::string>{}));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(trashed().size(), 1u);
    EXPECT_EQ(trashed().front().contents, "old");

    // A failure must name the file in its message, since the caller has nothing else to show, and
    // must not add an entry to the trash.
    const auto missing = move_to_trash((dir.path() / "missing.png").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.png"), std::string::npos) << missing.error();
    EXPECT_EQ(trashed().size(), 1u);
}

}  // namespace
}  // namespace quorivane
