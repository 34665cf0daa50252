// Exporting an item's pictures as a captioned training folder, on real folders: the layout,
// the caption bytes, the order, stems that clash, hard links against copies, the refusals that
// touch nothing, and that a failure or a killed export leaves nothing half-written.
#include "library/training_set.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "library/descriptor.hpp"
#include "library/meta.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::TempDir;
using testing::write;
using Files = std::map<std::string, std::string>;  // name: bytes

// A PNG with an iTXt chunk `key` holding UTF-8 `text`, as A1111 writes non-Latin prompts:
// the tEXt picture of the test support with the chunk's type and check sum changed. After
// the keyword's NUL an iTXt holds its flag, method, language NUL and translated keyword NUL.
std::string png_with_utf8_text(std::string_view key, std::string_view text) {
    std::string png = testing::png_with_text(key, std::string(4, '\0') + std::string(text));
    const std::size_t type = png.find("tEXt");
    const std::size_t length = (std::size_t{static_cast<unsigned char>(png[type - 2])} << 8) |
                               static_cast<unsigned char>(png[type - 1]);
    png.replace(type, 4, "iTXt");
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + type), static_cast<uInt>(4 + length));
    for (int i = 0; i < 4; ++i) png[type + 4 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

const std::string settings_line = "Steps: 20, Sampler: Euler a, CFG scale: 7, Seed: 1, Size: 3x2";

// The files of a folder, with their bytes.
Files files_in(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = contents(entry.path());
    return files;
}

// Everything under `folder`: type, bytes or link target, permission bits.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        std::string state = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status))
            state += "link " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            state += "folder";
        else
            state += "file " + contents(entry.path());
        tree[entry.path().lexically_relative(folder).string()] = state;
    }
    return tree;
}

// The hidden entries of a folder.
std::vector<fs::path> hidden_in(const fs::path& folder) {
    std::vector<fs::path> hidden;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with('.')) hidden.push_back(entry.path());
    return hidden;
}

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t current_umask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A library with the character Vicki (short prompt over three lines), exported into
// `exports` unless a test says otherwise.
struct Library {
    TempDir top;
    fs::path root = top.path() / "Library";
    fs::path vicki = root / "Characters" / "Vicki";
    fs::path exports = top.path() / "Exports";

    Library() {
        write(vicki / "_meta.json",
              meta_text({"Vicki", "red hair,\n  green coat \r\n\r\nboots  ", {}, {}}));
        fs::create_directories(vicki / "Angles");
    }

    TrainingSetRequest request(CaptionSource source = CaptionSource::short_prompt) const {
        return {.category = "personen",
                .name = "Vicki",
                .target_folder = exports.string(),
                .trigger = "vicki",
                .repeats = 10,
                .caption_source = source};
    }
};

TEST(TrainingSet, CaptionIsTheTriggerAndTheCaptionOnOneLine) {
    struct Case {
        const char* caption;
        const char* expected;
    };
    const Case cases[] = {
        {"red hair", "vicki, red hair"},
        {"", "vicki"},
        {" \t\r\n \n", "vicki"},
        {"  red hair \t", "vicki, red hair"},
        {"red  hair", "vicki, red  hair"},
        {"red hair\nblue eyes", "vicki, red hair, blue eyes"},
        {"red hair\r\nblue eyes\rboots", "vicki, red hair, blue eyes, boots"},
        {"red hair,\n  blue eyes , \n\n\n boots\n", "vicki, red hair, blue eyes , boots"},
        {"少女, 青い髪\r\n  青空", "vicki, 少女, 青い髪, 青空"},
        {"a\xFF b", "vicki, a\xEF\xBF\xBD b"},
        // Generators' prompts often end in ", ": a trainer would read one more, empty, tag.
        {"a, b, ", "vicki, a, b"},
        {"a, b,", "vicki, a, b"},
        {"a, b , , \t", "vicki, a, b"},
        {"a, b,\n, \n", "vicki, a, b"},
        {"a,, b", "vicki, a,, b"},
        {", , ", "vicki"},
        {",", "vicki"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(training_caption("vicki", c.caption), c.expected);
    }
}

TEST(TrainingSet, ExportsThePicturesLinkedWithTheirCaptionsForEitherSource) {
    // Its prompt ends in a comma, as generators' prompts often do; the caption does not.
    const std::string prompt = "少女, 青い髪\nblue sky,  \nNegative prompt: ugly\n" + settings_line;
    const std::string tagged = png_with_utf8_text("parameters", prompt);
    const std::string untagged = png_with_utf8_text("Comment", "no generation data");
    const std::string blank = png_with_utf8_text("parameters", " \n" + settings_line);
    struct Case {
        CaptionSource source;
        Files captions;
    };
    const std::string short_caption = "vicki, red hair, green coat, boots";
    const Case cases[] = {
        {CaptionSource::short_prompt,
         {{"front.txt", short_caption},
          {"plain.txt", short_caption},
          {"empty.txt", short_caption},
          {"side.txt", short_caption}}},
        // Pictures without a prompt, with a blank one or unreadable fall back to the short one.
        {CaptionSource::picture,
         {{"front.txt", "vicki, 少女, 青い髪, blue sky"},
          {"plain.txt", short_caption},
          {"empty.txt", short_caption},
          {"side.txt", short_caption}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source == CaptionSource::picture ? "picture" : "short prompt");
        const Library library;
        write(library.vicki / "Foundation" / "front.png", tagged);
        write(library.vicki / "Foundation" / "plain.png", untagged);
        write(library.vicki / "Angles" / "empty.png", blank);
        write(library.vicki / "Angles" / "side.jpg", "not really a JPEG");
        write(library.vicki / "Foundation" / "_profile.txt", "notes");
        write(library.vicki / "Shots" / "shot.png", untagged);
        std::vector<std::pair<std::size_t, std::size_t>> told;

        const auto exported = export_training_set(
            library.root.string(), library.request(c.source),
            [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); });

        const fs::path folder = library.exports / "10_vicki";
        ASSERT_TRUE(exported) << exported.error();
        EXPECT_EQ(*exported, (TrainingSetExport{4, folder.string()}));
        Files expected = c.captions;
        expected.insert({{"front.png", tagged},
                         {"plain.png", untagged},
                         {"empty.png", blank},
                         {"side.jpg", "not really a JPEG"}});
        EXPECT_EQ(files_in(folder), expected);
        EXPECT_TRUE(hidden_in(library.exports).empty());
        EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{
                            {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
        // The same file system: the pictures are the library's own files, linked.
        EXPECT_EQ(status_of(folder / "front.png").st_ino,
                  status_of(library.vicki / "Foundation" / "front.png").st_ino);
        EXPECT_EQ(status_of(folder / "side.jpg").st_ino,
                  status_of(library.vicki / "Angles" / "side.jpg").st_ino);
        // The folder and the captions as if written plainly, not with a temporary's mode.
        EXPECT_EQ(status_of(folder).st_mode & 07777, 0777 & ~current_umask());
        EXPECT_EQ(status_of(folder / "front.txt").st_mode & 07777, 0666 & ~current_umask());
    }
}

TEST(TrainingSet, TakesFoundationThenAnglesEachInTheScansOrder) {
    const Library library;
    const fs::path foundation = library.vicki / "Foundation";
    // By their asset URLs: "%C3%A4", "%EF%BF%BD" (the invalid byte), "B", "a", "link"; by
    // their raw bytes "B", "a", "link", "ä", "\xFF". Angles' "0.png" comes after all of them.
    for (const char* name : {"a.png", "ä.png", "B.png", "\xFF.png"}) write(foundation / name, name);
    write(library.top.path() / "elsewhere" / "real.png", "linked");
    fs::create_symlink(library.top.path() / "elsewhere" / "real.png", foundation / "link.png");
    write(library.vicki / "Angles" / "0.png", "0");
    // Not counted: a folder with a picture's name, a link to nothing, other files.
    fs::create_directories(foundation / "folder.png");
    fs::create_symlink(library.top.path() / "nothing.png", foundation / "gone.png");
    write(foundation / "notes.txt", "notes");

    // Which picture is in the hidden folder at each step.
    std::vector<std::string> order;
    std::set<std::string> seen;
    const auto exported = export_training_set(
        library.root.string(), library.request(), [&](std::size_t, std::size_t) {
            const auto hidden = hidden_in(library.exports);
            ASSERT_EQ(hidden.size(), 1u);
            for (const auto& [name, bytes] : files_in(hidden.front()))
                if (!name.ends_with(".txt") && seen.insert(name).second) order.push_back(name);
        });

    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->pictures, 6u);
    EXPECT_EQ(order, (std::vector<std::string>{"ä.png", "\xFF.png", "B.png", "a.png", "link.png",
                                               "0.png"}));
    const fs::path folder = library.exports / "10_vicki";
    EXPECT_EQ(contents(folder / "link.png"), "linked");
    EXPECT_EQ(contents(folder / "\xFF.txt"), "vicki, red hair, green coat, boots");
    EXPECT_FALSE(fs::exists(folder / "folder.png"));
    EXPECT_FALSE(fs::exists(folder / "gone.png"));
}

TEST(TrainingSet, StemsTakenAlreadyGetTheFirstFreeNumber) {
    const Library library;
    write(library.vicki / "Foundation" / "front.png", "foundation png");
    write(library.vicki / "Foundation" / "front.jpg", "foundation jpg");
    write(library.vicki / "Angles" / "front.png", "angles png");
    // A literal numbered name after the number was given out.
    write(library.vicki / "Angles" / "front (2).png", "angles literal");

    const auto exported = export_training_set(library.root.string(), library.request());

    ASSERT_TRUE(exported) << exported.error();
    const std::string caption = "vicki, red hair, green coat, boots";
    EXPECT_EQ(files_in(library.exports / "10_vicki"),
              (Files{{"front.jpg", "foundation jpg"},
                     {"front.txt", caption},
                     {"front (2).png", "foundation png"},
                     {"front (2).txt", caption},
                     {"front (2) (2).png", "angles literal"},
                     {"front (2) (2).txt", caption},
                     {"front (3).png", "angles png"},
                     {"front (3).txt", caption}}));
}

TEST(TrainingSet, CopiesWholeOntoAnotherFileSystem) {
    const Library library;
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        shm.st_dev == status_of(library.top.path()).st_dev)
        GTEST_SKIP() << "/dev/shm is not another writable file system than "
                     << library.top.path().parent_path();
    struct ShmFolder {
        std::string path = "/dev/shm/qcd-training-test-XXXXXX";
        ShmFolder() { ::mkdtemp(path.data()); }
        ~ShmFolder() { fs::remove_all(path); }
    } shm_folder;
    const fs::path target = shm_folder.path;
    ASSERT_TRUE(fs::is_directory(target));
    const fs::path picture = library.vicki / "Foundation" / "front.png";
    const std::string bytes = png_with_utf8_text("parameters", "a knight\n" + settings_line);
    write(picture, bytes);
    fs::permissions(picture, fs::perms(04640));
    TrainingSetRequest request = library.request(CaptionSource::picture);
    request.target_folder = (target / "new" / "folders").string();

    const auto exported = export_training_set(library.root.string(), request);

    ASSERT_TRUE(exported) << exported.error();
    const fs::path folder = target / "new" / "folders" / "10_vicki";
    EXPECT_EQ(files_in(folder), (Files{{"front.png", bytes}, {"front.txt", "vicki, a knight"}}));
    EXPECT_NE(status_of(folder / "front.png").st_dev, status_of(picture).st_dev);
    EXPECT_EQ(status_of(folder / "front.png").st_mode & 07777, 0640u) << "no set-user bit";
}

TEST(TrainingSet, RefusesBadRequestsAndTouchesNothing) {
    const Library library;
    write(library.vicki / "Foundation" / "front.png", "png");
    write(library.root / "Characters" / "Bare" / "Shots" / "shot.png", "png");
    fs::create_directories(library.root / "Characters" / "Bare" / "Foundation");
    const std::string full = (library.exports / "Full").string();
    const std::string file = (library.exports / "File").string();
    write(full + "/10_vicki/keep.txt", "kept");
    write(file + "/10_vicki", "a file");
    struct Case {
        std::string what;
        std::function<void(TrainingSetRequest&)> change;
        std::string error;
    };
    const std::string trigger = std::string(trigger_not_usable_error);
    const std::string repeats = std::string(repeats_out_of_range_error);
    const auto with_trigger = [](std::string value) {
        return [value](TrainingSetRequest& r) { r.trigger = value; };
    };
    const auto with_repeats = [](std::int64_t value) {
        return [value](TrainingSetRequest& r) { r.repeats = value; };
    };
    const std::vector<Case> cases = {
        {"a relative target", [](auto& r) { r.target_folder = "Exports"; },
         "The path must be absolute"},
        {"a relative target before a bad trigger",
         [](auto& r) {
             r.target_folder = "x";
             r.trigger = "";
         },
         "The path must be absolute"},
        {"an empty trigger", with_trigger(""), trigger},
        {"a trigger with /", with_trigger("a/b"), trigger},
        {"a trigger with NUL", with_trigger(std::string("a\0b", 3)), trigger},
        {"a trigger with a line feed", with_trigger("a\nb"), trigger},
        {"a trigger with a tab", with_trigger("a\tb"), trigger},
        {"a trigger with DEL", with_trigger("a\x7F"), trigger},
        {"a trigger of one dot", with_trigger("."), trigger},
        {"a trigger of two dots", with_trigger(".."), trigger},
        {"a trigger of three dots", with_trigger("..."), trigger},
        {"a bad trigger before bad repeats",
         [](auto& r) {
             r.trigger = "/";
             r.repeats = 0;
         },
         trigger},
        {"0 repeats", with_repeats(0), repeats},
        {"1001 repeats", with_repeats(1001), repeats},
        {"negative repeats", with_repeats(-10), repeats},
        {"bad repeats before an unknown item",
         [](auto& r) {
             r.repeats = 1001;
             r.name = "Nobody";
         },
         repeats},
        {"an item name leaving its folder", [](auto& r) { r.name = "../Vicki"; },
         "The name must not contain \"/\""},
        {"an unknown item", [](auto& r) { r.name = "Nobody"; },
         "No such file or directory (os error 2)"},
        {"a location of a character's name", [](auto& r) { r.category = "orte"; },
         "No such file or directory (os error 2)"},
        {"an item without pictures", [](auto& r) { r.name = "Bare"; },
         std::string(nothing_to_export_error)},
        {"an item without pictures before a full export folder",
         [&](auto& r) {
             r.name = "Bare";
             r.target_folder = full;
         },
         std::string(nothing_to_export_error)},
        {"an export folder with a file in it", [&](auto& r) { r.target_folder = full; },
         std::string(export_folder_not_empty_error)},
        {"a file in the export folder's place", [&](auto& r) { r.target_folder = file; },
         "File exists (os error 17)"},
    };
    const auto before = snapshot(library.top.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing target folder, which must not be made.
        TrainingSetRequest request = library.request();
        request.target_folder = (library.exports / "Missing").string();
        c.change(request);
        bool told = false;
        const auto refused = export_training_set(library.root.string(), request,
                                                 [&](std::size_t, std::size_t) { told = true; });
        ASSERT_FALSE(refused) << "exported to " << refused->folder;
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_FALSE(told);
        EXPECT_EQ(snapshot(library.top.path()), before);
    }
}

TEST(TrainingSet, UsesAnEmptyExportFolder) {
    const Library library;
    write(library.vicki / "Angles" / "side.png", "png");
    fs::create_directories(library.exports / "10_vicki");

    const auto exported = export_training_set(library.root.string(), library.request());

    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(files_in(library.exports / "10_vicki"),
              (Files{{"side.png", "png"}, {"side.txt", "vicki, red hair, green coat, boots"}}));
}

TEST(TrainingSet, AnExportFolderFilledMeanwhileIsLeftAsItIs) {
    const Library library;
    write(library.vicki / "Angles" / "side.png", "png");
    const fs::path folder = library.exports / "10_vicki";
    fs::create_directories(folder);

    const auto refused = export_training_set(library.root.string(), library.request(),
                                             [&](std::size_t, std::size_t) {
                                                 // Someone else writes there during the export.
                                                 write(folder / "side.png", "theirs");
                                             });

    ASSERT_FALSE(refused) << "exported to " << refused->folder;
    EXPECT_EQ(refused.error(), export_folder_not_empty_error);
    EXPECT_EQ(files_in(folder), (Files{{"side.png", "theirs"}}));
    EXPECT_TRUE(hidden_in(library.exports).empty());
}

TEST(TrainingSet, AFailurePartWayLeavesNothing) {
    const Library library;
    write(library.vicki / "Foundation" / "a.png", "png");
    write(library.vicki / "Foundation" / "b.png",
          png_with_utf8_text("parameters",
                             "a very long prompt that makes a long caption\n" + settings_line));
    fs::create_directories(library.exports);
    const auto before = snapshot(library.top.path());
    std::size_t told = 0;
    std::expected<TrainingSetExport, std::string> failed;
    {
        // "vicki, red hair, green coat, boots" fits, b.png's caption does not.
        const testing::FileSizeLimit full_disk(40);
        failed = export_training_set(library.root.string(), library.request(CaptionSource::picture),
                                     [&](std::size_t done, std::size_t) { told = done; });
    }
    ASSERT_FALSE(failed) << "exported to " << failed->folder;
    EXPECT_EQ(failed.error(), "File too large (os error 27)");
    EXPECT_EQ(told, 1u) << "the first picture was in";
    EXPECT_EQ(snapshot(library.top.path()), before);
}

// A pipe whose ends close themselves.
struct Pipe {
    Fd read, write;
    Pipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        read = Fd(ends[0]);
        write = Fd(ends[1]);
    }
};

// Runs an export in a child process, which tells `ready` after the first picture and then
// dies there (`die`), or waits until `go` can be read (a byte, or the end when the test is
// gone) and goes on. Answers the child's process id.
pid_t export_in_child(const std::string& root, const TrainingSetRequest& request, Pipe& go,
                      Pipe& ready, bool die) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    go.write = Fd();
    ready.read = Fd();
    const auto exported = export_training_set(root, request, [&](std::size_t done, std::size_t) {
        if (done != 1) return;
        char byte = 0;
        if (::write(ready.write.get(), "r", 1) != 1) ::_exit(3);
        if (die) ::_exit(2);
        if (::read(go.read.get(), &byte, 1) < 0) ::_exit(3);
    });
    ::_exit(exported ? 0 : 1);
}

TEST(TrainingSet, LeftoversOfKilledExportsGoButLiveExportsStay) {
    const Library library;
    write(library.vicki / "Foundation" / "a.png", "a");
    write(library.vicki / "Foundation" / "b.png", "b");
    Pipe go, ready;
    char byte = 0;
    TrainingSetRequest request = library.request();

    // One export stops half-way, alive.
    request.trigger = "live";
    const pid_t live = export_in_child(library.root.string(), request, go, ready, false);
    ASSERT_EQ(::read(ready.read.get(), &byte, 1), 1);
    const auto live_folder = hidden_in(library.exports);
    ASSERT_EQ(live_folder.size(), 1u);

    // Another one dies half-way: its hidden folder stays behind, unlocked.
    request.trigger = "dead";
    const pid_t dead = export_in_child(library.root.string(), request, go, ready, true);
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    ASSERT_EQ(hidden_in(library.exports).size(), 2u);

    // A third one, into the same folder, takes the dead one's away and leaves the live one's.
    request.trigger = "vicki";
    const auto exported = export_training_set(library.root.string(), request);
    const auto hidden = hidden_in(library.exports);
    ASSERT_EQ(::write(go.write.get(), "g", 1), 1);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(hidden, live_folder);
    for (const std::string trigger : {"vicki", "live"})
        EXPECT_EQ(files_in(library.exports / ("10_" + trigger)),
                  (Files{{"a.png", "a"},
                         {"a.txt", trigger + ", red hair, green coat, boots"},
                         {"b.png", "b"},
                         {"b.txt", trigger + ", red hair, green coat, boots"}}));
    EXPECT_TRUE(hidden_in(library.exports).empty());
    EXPECT_FALSE(fs::exists(library.exports / "10_dead"));
}

}  // namespace
}  // namespace quorivane
