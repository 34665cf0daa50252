// Following a real library folder on disk: the reports that changes cause, the watches that
// follow new, renamed and removed folders, gathering, destruction and the watch limit.
#include "desktop/library_monitor.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/atomic_write.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write;

constexpr std::string_view png_bytes = "\x89PNG\r\n\x1a\n";

// A thread-default main context of its own for one test.
class Loop {
public:
    Loop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~Loop() {
        drain();
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs the loop until `done` holds. The deadline only ends a hang; it times nothing.
    bool run_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(
            tick, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(context_, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
        return done();
    }

    // Dispatches whatever is ready now.
    void drain() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }

private:
    GMainContext* context_;
};

struct Recorder {
    std::vector<LibraryChange> reports;
    int too_many = 0;

    LibraryMonitorEvents events() {
        return {[this](const LibraryChange& change) { reports.push_back(change); },
                [this] { ++too_many; }};
    }
    bool names(const ChangedItem& item) const {
        return std::ranges::any_of(reports, [&](const LibraryChange& report) {
            return std::ranges::find(report.items, item) != report.items.end();
        });
    }
};

const ChangedItem vicki{"personen", "Vicki"};
const ChangedItem berlin{"orte", "Berlin"};
const ChangedItem film{"projekte", "Film"};
const ChangedItem marker{"orte", "Marker"};

// A small library: a character, a location, a project, and a location whose Shots folder
// the tests write into to learn that every earlier change has been reported.
void make_library(const fs::path& root) {
    for (const char* sub : {"Foundation", "Angles", "Shots"})
        fs::create_directories(root / "Characters" / "Vicki" / sub);
    write(root / "Characters" / "Vicki" / "_meta.json", R"({"name":"Vicki"})");
    write(root / "Characters" / "Vicki" / "Angles" / "side.png", png_bytes);
    for (const char* sub : {"Foundation", "Angles", "Shots"}) {
        fs::create_directories(root / "Locations" / "Berlin" / sub);
        fs::create_directories(root / "Locations" / "Marker" / sub);
    }
    fs::create_directories(root / "Projects" / "Film" / "Shots");
    fs::create_directories(root / "Projects" / "Film" / "Videos");
}

// Every report caused by `change`: the reports up to and including the one that names a
// picture written into the marker's Shots folder afterwards (the marker taken out of it).
// Events come in order, so the marker's report closes everything before it.
std::vector<LibraryChange> reports_of(Loop& loop, Recorder& recorder, const fs::path& root,
                                      const std::function<void()>& change, bool expect_one) {
    change();
    if (expect_one) loop.run_until([&] { return !recorder.reports.empty(); });
    static int markers = 0;
    write(root / "Locations" / "Marker" / "Shots" / ("m" + std::to_string(++markers) + ".png"),
          png_bytes);
    EXPECT_TRUE(loop.run_until([&] { return recorder.names(marker); }));
    std::vector<LibraryChange> reports = recorder.reports;
    recorder.reports.clear();
    if (!reports.empty()) {
        std::erase(reports.back().items, marker);
        if (reports.back().items.empty() && !reports.back().whole) reports.pop_back();
    }
    return reports;
}

// The reports taken together: every item named once, in order, and whether any was whole.
LibraryChange merged(const std::vector<LibraryChange>& reports) {
    LibraryChange all;
    for (const LibraryChange& report : reports) {
        all.whole = all.whole || report.whole;
        all.items.insert(all.items.end(), report.items.begin(), report.items.end());
    }
    std::ranges::sort(all.items);
    const auto [first, last] = std::ranges::unique(all.items);
    all.items.erase(first, last);
    return all;
}

TEST(LibraryMonitor, ReportsTheItemOrTheWholeLibraryForEachKindOfChange) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> change;
        std::vector<ChangedItem> items;  // with `whole`: the items it may name besides
        bool whole;
    };
    const std::vector<Case> cases = {
        {"a picture written into Shots",
         [](const fs::path& root) {
             write(root / "Characters" / "Vicki" / "Shots" / "new.png", png_bytes);
         },
         {vicki},
         false},
        {"_meta.json replaced by rename",
         [](const fs::path& root) {
             ASSERT_TRUE(write_file_atomically(root / "Characters" / "Vicki" / "_meta.json",
                                               R"({"name":"Vicki","shortPrompt":"red"})"));
         },
         {vicki},
         false},
        {"a picture renamed into place from a hidden temporary",
         [](const fs::path& root) {
             fs::path shots = root / "Locations" / "Berlin" / "Shots";
             write(shots / ".night.png.tmp-4711", png_bytes);
             fs::rename(shots / ".night.png.tmp-4711", shots / "night.png");
         },
         {berlin},
         false},
        {"a picture removed from Angles",
         [](const fs::path& root) {
             fs::remove(root / "Characters" / "Vicki" / "Angles" / "side.png");
         },
         {vicki},
         false},
        {"a video written into a project's Videos",
         [](const fs::path& root) {
             write(root / "Projects" / "Film" / "Videos" / "cut.mp4", "v");
         },
         {film},
         false},
        {"a project's Shots folder removed",
         [](const fs::path& root) { fs::remove_all(root / "Projects" / "Film" / "Shots"); },
         {film},
         false},
        {"a hidden temporary alone, in an item folder and in Shots",
         [](const fs::path& root) {
             write(root / "Characters" / "Vicki" / "._meta.json.tmp-1", "{");
             write(root / "Characters" / "Vicki" / "Shots" / ".x.png.tmp-2", "x");
         },
         {},
         false},
        {"a file that no scan lists, in Shots and in a category folder",
         [](const fs::path& root) {
             write(root / "Characters" / "Vicki" / "Shots" / "notes.txt", "x");
             write(root / "Characters" / "readme.txt", "x");
         },
         {},
         false},
        {"a hidden folder made in a category folder",
         [](const fs::path& root) {
             fs::create_directories(root / "Characters" / "_archive" / "Shots");
         },
         {},
         false},
        {"an item folder made",
         [](const fs::path& root) { fs::create_directories(root / "Characters" / "Neu"); },
         {},
         true},
        {"an item renamed",
         [](const fs::path& root) {
             fs::rename(root / "Locations" / "Berlin", root / "Locations" / "Paris");
         },
         {},
         true},
        {"an item removed with its pictures",
         [](const fs::path& root) { fs::remove_all(root / "Characters" / "Vicki"); },
         {vicki},
         true},
        {"a category folder removed",
         [](const fs::path& root) { fs::remove_all(root / "Projects"); },
         {film},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_library(dir.path());
        Loop loop;
        Recorder recorder;
        // Gathering long enough that one quick change is one report even on a busy machine.
        auto monitor =
            watch_library(dir.path().string(), recorder.events(), std::chrono::milliseconds(500));
        ASSERT_TRUE(monitor->live());
        bool expect_report = c.whole || !c.items.empty();
        auto reports = reports_of(
            loop, recorder, dir.path(), [&] { c.change(dir.path()); }, expect_report);
        if (!expect_report) {
            EXPECT_TRUE(reports.empty()) << reports.size() << " reports";
            continue;
        }
        // The first change alone at once, the rest of the change gathered into one more.
        ASSERT_GE(reports.size(), 1u);
        ASSERT_LE(reports.size(), 2u);
        const LibraryChange all = merged(reports);
        EXPECT_EQ(all.whole, c.whole);
        if (c.whole) {
            EXPECT_TRUE(reports.back().whole);
            for (const ChangedItem& item : all.items)
                EXPECT_NE(std::ranges::find(c.items, item), c.items.end()) << item.name;
        } else {
            EXPECT_EQ(all.items, c.items);
        }
        EXPECT_EQ(recorder.too_many, 0);
    }
}

TEST(LibraryMonitor, WatchesFoldersAsTheyArriveAndDropsThoseThatLeave) {
    struct Case {
        const char* what;
        // Changes the tree and answers the Shots folder of the item that arrived.
        std::function<fs::path(const fs::path& root, const fs::path& outside)> arrive;
        ChangedItem item;
    };
    const std::vector<Case> cases = {
        {"an item folder made, then its Shots folder",
         [](const fs::path& root, const fs::path&) {
             fs::create_directories(root / "Characters" / "Neu");
             fs::create_directories(root / "Characters" / "Neu" / "Shots");
             return root / "Characters" / "Neu" / "Shots";
         },
         {"personen", "Neu"}},
        {"an item folder moved in with its pictures",
         [](const fs::path& root, const fs::path& outside) {
             write(outside / "Wald" / "Shots" / "old.png", png_bytes);
             fs::rename(outside / "Wald", root / "Locations" / "Wald");
             return root / "Locations" / "Wald" / "Shots";
         },
         {"orte", "Wald"}},
        {"an item renamed",
         [](const fs::path& root, const fs::path&) {
             fs::rename(root / "Characters" / "Vicki", root / "Characters" / "Victoria");
             return root / "Characters" / "Victoria" / "Shots";
         },
         {"personen", "Victoria"}},
        {"a category folder made with an item inside",
         [](const fs::path& root, const fs::path& outside) {
             fs::remove_all(root / "Projects");
             write(outside / "Projects" / "Neu" / "_meta.json", R"({"name":"Neu"})");
             fs::create_directories(outside / "Projects" / "Neu" / "Shots");
             fs::rename(outside / "Projects", root / "Projects");
             return root / "Projects" / "Neu" / "Shots";
         },
         {"projekte", "Neu"}},
        {"an item moved to another category",
         [](const fs::path& root, const fs::path&) {
             fs::rename(root / "Locations" / "Berlin", root / "Characters" / "Berlin");
             return root / "Characters" / "Berlin" / "Shots";
         },
         {"personen", "Berlin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, outside;
        make_library(dir.path());
        Loop loop;
        Recorder recorder;
        auto monitor = watch_library(dir.path().string(), recorder.events());
        fs::path shots;
        auto arrival = reports_of(
            loop, recorder, dir.path(), [&] { shots = c.arrive(dir.path(), outside.path()); },
            true);
        // The whole library is to be read again once the arrival has been reported (its
        // first change, reported alone, may be an item's).
        ASSERT_FALSE(arrival.empty());
        EXPECT_TRUE(arrival.back().whole);

        // The new folders are watched, under the item's new name and category.
        auto after = reports_of(
            loop, recorder, dir.path(), [&] { write(shots / "fresh.png", png_bytes); }, true);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_FALSE(after[0].whole);
        EXPECT_EQ(after[0].items, std::vector<ChangedItem>{c.item});
        EXPECT_TRUE(monitor->live());
    }
}

TEST(LibraryMonitor, GathersABurstOfPicturesIntoFewReports) {
    TempDir dir;
    make_library(dir.path());
    Loop loop;
    Recorder recorder;
    auto monitor = watch_library(dir.path().string(), recorder.events());

    // A generator writing 200 pictures over about a second, on a thread of its own while the
    // loop runs.
    constexpr int pictures = 200;
    std::atomic<bool> written = false;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    std::thread writer([&] {
        for (int i = 0; i < pictures; ++i) {
            write(dir.path() / "Characters" / "Vicki" / "Shots" /
                      ("gen" + std::to_string(i) + ".png"),
                  png_bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        took = std::chrono::steady_clock::now() - start;
        written = true;
    });
    loop.run_until([&] { return written.load(); });
    writer.join();
    auto reports = reports_of(
        loop, recorder, dir.path(), [] {}, false);

    ASSERT_FALSE(reports.empty());
    for (const LibraryChange& report : reports) {
        EXPECT_FALSE(report.whole);
        EXPECT_EQ(report.items, std::vector<ChangedItem>{vicki});
    }
    // The gathering contract: the burst's first change is reported alone, and it opens a
    // period that is not moved by later changes; each period ends in at most one report, so
    // changes spread over `took` fill at most took / 250 ms + 2 reports (one more for the
    // marker's report). About 6 for a burst of a second, never one per picture.
    auto periods = took / library_change_gathering + 3;
    EXPECT_LE(static_cast<long>(reports.size()), static_cast<long>(periods));
    EXPECT_LT(reports.size(), static_cast<std::size_t>(pictures / 10));
    // Nor is a period moved by the changes in it: a burst longer than four periods is not
    // held back to one report at its end.
    if (took > 4 * library_change_gathering) {
        EXPECT_GE(reports.size(), 2u);
    }
}

TEST(LibraryMonitor, TheFirstChangeOfABurstIsReportedAloneAndTheFollowingGathered) {
    TempDir dir;
    make_library(dir.path());
    Loop loop;
    Recorder recorder;
    auto monitor = watch_library(dir.path().string(), recorder.events());
    const fs::path vicki_shots = dir.path() / "Characters" / "Vicki" / "Shots";

    // A burst written before the loop reads anything: every event of it is waiting in one
    // read. The first picture is reported alone; the three after it (of three items, one
    // of them the first's again) come together in one report.
    write(vicki_shots / "1.png", png_bytes);
    write(dir.path() / "Locations" / "Berlin" / "Shots" / "2.png", png_bytes);
    write(dir.path() / "Projects" / "Film" / "Videos" / "3.mp4", "v");
    write(vicki_shots / "4.png", png_bytes);
    ASSERT_TRUE(loop.run_until([&] { return recorder.reports.size() >= 2; }));
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_FALSE(recorder.reports[0].whole);
    EXPECT_EQ(recorder.reports[0].items, std::vector<ChangedItem>{vicki});
    EXPECT_FALSE(recorder.reports[1].whole);
    EXPECT_EQ(recorder.reports[1].items, (std::vector<ChangedItem>{berlin, vicki, film}));

    // Nothing more of that burst: the next report is the marker's alone.
    recorder.reports.clear();
    EXPECT_TRUE(reports_of(loop, recorder, dir.path(), [] {}, false).empty());
}

TEST(LibraryMonitor, APictureCountsWhenItsWriterClosesItOrWhenLinkedIn) {
    TempDir dir, outside;
    make_library(dir.path());
    Loop loop;
    Recorder recorder;
    auto monitor = watch_library(dir.path().string(), recorder.events());
    const fs::path shots = dir.path() / "Characters" / "Vicki" / "Shots";

    // Half written and still open: not reported while everything after it is.
    FILE* being_written = std::fopen((shots / "slow.png").c_str(), "wb");
    ASSERT_NE(being_written, nullptr);
    std::fwrite(png_bytes.data(), 1, png_bytes.size(), being_written);
    std::fflush(being_written);
    EXPECT_TRUE(reports_of(loop, recorder, dir.path(), [] {}, false).empty());
    // Closed: reported.
    auto closed = reports_of(loop, recorder, dir.path(), [&] { std::fclose(being_written); }, true);
    EXPECT_EQ(merged(closed).items, std::vector<ChangedItem>{vicki});

    // A second name of a picture and a symbolic link are whole when made.
    write(outside.path() / "elsewhere.png", png_bytes);
    const struct {
        const char* what;
        std::function<void()> link;
    } links[] = {
        {"a hard link", [&] { fs::create_hard_link(outside.path() / "elsewhere.png", shots / "hard.png"); }},
        {"a symbolic link",
         [&] { fs::create_symlink(outside.path() / "elsewhere.png", shots / "soft.png"); }},
    };
    for (const auto& c : links) {
        SCOPED_TRACE(c.what);
        auto linked = reports_of(loop, recorder, dir.path(), c.link, true);
        EXPECT_EQ(merged(linked).items, std::vector<ChangedItem>{vicki});
    }
}

TEST(LibraryMonitor, DestroyedWithAReportPendingCallsNothing) {
    TempDir dir;
    make_library(dir.path());
    Loop loop;
    // `witness` sees the same changes: its reports show that the loop has read them.
    Recorder witness, destroyed;
    constexpr auto period = std::chrono::milliseconds(300);
    auto witness_monitor =
        watch_library(dir.path().string(), witness.events(), std::chrono::milliseconds(50));
    auto monitor = watch_library(dir.path().string(), destroyed.events(), period);
    // The first change is reported at once and opens a period; the next one waits in it.
    write(dir.path() / "Characters" / "Vicki" / "Shots" / "a.png", png_bytes);
    ASSERT_TRUE(loop.run_until([&] { return !destroyed.reports.empty(); }));
    write(dir.path() / "Locations" / "Berlin" / "Shots" / "b.png", png_bytes);
    ASSERT_TRUE(loop.run_until([&] { return witness.names(berlin); }));
    const std::size_t reported = destroyed.reports.size();
    monitor.reset();
    // The loop runs on past the destroyed monitor's period.
    bool past = false;
    GSource* after = g_timeout_source_new(static_cast<guint>(2 * period.count()));
    g_source_set_callback(
        after,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &past, nullptr);
    g_source_attach(after, g_main_context_get_thread_default());
    ASSERT_TRUE(loop.run_until([&] { return past; }));
    g_source_unref(after);
    loop.drain();
    EXPECT_EQ(destroyed.reports.size(), reported);
}

TEST(LibraryMonitor, ARootThatCannotBeWatchedReportsNothing) {
    TempDir dir;
    Loop loop;
    Recorder recorder;
    auto monitor = watch_library((dir.path() / "missing").string(), recorder.events());
    EXPECT_FALSE(monitor->live());
    EXPECT_EQ(monitor->root(), (dir.path() / "missing").string());
    fs::create_directories(dir.path() / "missing" / "Characters" / "Vicki");
    loop.drain();
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(recorder.too_many, 0);
}

// The watch limit is per user namespace: the case runs again in a namespace of its own
// whose limit is 20 watches (the root, three category folders and four per character).
constexpr const char* limit_child = "QUORIVANE_MONITOR_LIMIT_CHILD";

TEST(LibraryMonitor, TheWatchLimitTurnsLiveUpdatesOffOnce) {
    if (!std::getenv(limit_child)) {
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=LibraryMonitor.TheWatchLimitTurnsLiveUpdatesOffOnce";
        const char* probe[] = {"unshare", "--user", "--map-root-user",
                               "sh",      "-c",     "echo 20 > /proc/sys/user/max_inotify_watches",
                               nullptr};
        int status = 0;
        if (!g_spawn_sync(nullptr, const_cast<char**>(probe), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                          nullptr, nullptr, nullptr, &status, nullptr) ||
            !g_spawn_check_wait_status(status, nullptr))
            GTEST_SKIP() << "no user namespace with its own watch limit here";
        testing::ScopedEnv child(limit_child, "1");
        const char* argv[] = {"unshare",
                              "--user",
                              "--map-root-user",
                              "sh",
                              "-c",
                              "echo 20 > /proc/sys/user/max_inotify_watches && exec \"$0\" \"$1\"",
                              self.c_str(),
                              filter.c_str(),
                              nullptr};
        char* out = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                 nullptr, nullptr, &out, nullptr, &status, nullptr));
        std::string output = out ? out : "";
        g_free(out);
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    struct Case {
        const char* what;
        int characters_at_start;
        int characters_added;
    };
    for (const Case& c : {Case{"a library too large from the start", 5, 0},
                          Case{"a library that grows too large while followed", 2, 6}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_library(dir.path());
        fs::remove_all(dir.path() / "Locations");
        fs::remove_all(dir.path() / "Projects");
        fs::remove_all(dir.path() / "Characters");
        auto add_character = [&](int i) {
            for (const char* sub : {"Foundation", "Angles", "Shots"})
                fs::create_directories(dir.path() / "Characters" / ("C" + std::to_string(i)) / sub);
        };
        fs::create_directories(dir.path() / "Locations");
        fs::create_directories(dir.path() / "Projects");
        for (int i = 0; i < c.characters_at_start; ++i) add_character(i);
        Loop loop;
        Recorder recorder;
        auto monitor = watch_library(dir.path().string(), recorder.events());
        for (int i = 0; i < c.characters_added; ++i) add_character(c.characters_at_start + i);
        ASSERT_TRUE(loop.run_until([&] { return recorder.too_many > 0; }));
        EXPECT_FALSE(monitor->live());
        // More folders and changes: nothing is watched now, and the limit is not told again.
        for (int i = 0; i < 3; ++i) add_character(100 + i);
        write(dir.path() / "Characters" / "C0" / "Shots" / "x.png", png_bytes);
        loop.drain();
        EXPECT_EQ(recorder.too_many, 1);
        EXPECT_FALSE(monitor->live());
    }
}

}  // namespace
}  // namespace quorivane
