// The live library of a window without the window: a real library folder, a GLib main loop,
// and the events the service sends recorded as the page would receive them.
#include "host/library_service.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace quorivane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write;

// A whole 1×1 PNG.
const std::string tiny_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\rIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\x0d\x0a\x2d\xb4\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Runs the default main context (the service's, as the test thread's) until `done` holds.
// The deadline only ends a hang; it times nothing.
bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct Event {
    std::string name;
    std::string json;
};

// A library in a temporary folder, an index file beside it, and a service whose events are
// recorded in order.
struct LiveLibrary {
    TempDir dir;
    fs::path root = dir.path() / "Library";
    std::string index_path = (dir.path() / "cache" / "index.sqlite3").string();
    std::vector<Event> events;
    bool service_gone = false;
    bool event_after_end = false;
    std::unique_ptr<LibraryService> service;

    LiveLibrary() {
        for (const auto* category : {"Characters", "Locations", "Projects"})
            fs::create_directories(root / category);
    }
    ~LiveLibrary() { drain(); }

    void start() {
        service = std::make_unique<LibraryService>(
            index_path, [this](std::string_view name, std::string json) {
                if (service_gone) event_after_end = true;
                events.push_back({std::string(name), std::move(json)});
            });
    }
    void end() {
        service.reset();
        service_gone = true;
    }

    // As the command table does: from a worker thread, after a whole scan.
    void scanned(const fs::path& scanned_root) {
        std::thread([&] { service->library_scanned(scanned_root.string()); }).join();
    }

    std::size_t count(std::string_view name) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(events, [&](const Event& event) { return event.name == name; }));
    }
    // Runs the loop until `name` was sent `times` times in all.
    bool wait_for(std::string_view name, std::size_t times = 1) {
        return run_until([&] { return count(name) >= times; });
    }

    std::vector<std::string> picture_paths(std::string_view query) {
        std::optional<std::expected<SearchResults, std::string>> found;
        std::thread([&] { found = service->search(query); }).join();
        EXPECT_TRUE(found->has_value()) << found->error();
        std::vector<std::string> paths;
        if (found->has_value())
            for (const FoundPicture& picture : (*found)->pictures) paths.push_back(picture.path);
        return paths;
    }
};

// Writes `count` pictures named `prefix`0.png, `prefix`1.png, … into `item`'s Shots under
// `root`'s Characters.
void write_pictures(const fs::path& root, std::string_view item, std::string_view prefix,
                    int count) {
    for (int i = 0; i < count; ++i)
        write(root / "Characters" / item / "Shots" /
                  (std::string(prefix) + std::to_string(i) + ".png"),
              tiny_png);
}

void write_item(const fs::path& root, std::string_view category, std::string_view name,
                std::string_view short_prompt) {
    write(root / category / name / "_meta.json",
          nlohmann::json{{"shortPrompt", short_prompt}}.dump());
}

TEST(LibraryService, AfterAScanTheIndexIsUpdatedWithProgressEndingAtTheTotal) {
    LiveLibrary live;
    write_item(live.root, "Characters", "Ann", "red coat");
    for (const auto* name : {"lanternfish.png", "b.png", "c.png"})
        write(live.root / "Characters" / "Ann" / "Shots" / name, tiny_png);
    live.start();
    live.scanned(live.root);
    ASSERT_TRUE(live.wait_for(index_updated_event));

    // Progress never goes back, never passes its total, and the last one before the update
    // ended has read == total.
    std::optional<nlohmann::json> last;
    for (const Event& event : live.events) {
        if (event.name == index_updated_event) break;
        if (event.name != index_progress_event) continue;
        const auto progress = nlohmann::json::parse(event.json);
        EXPECT_LE(progress["read"], progress["total"]) << event.json;
        if (last && (*last)["total"] == progress["total"]) {
            EXPECT_GE(progress["read"], (*last)["read"]) << event.json;
        }
        last = progress;
    }
    ASSERT_TRUE(last.has_value()) << "no index-progress before index-updated";
    EXPECT_EQ(last->dump(), R"({"read":3,"total":3})");
    EXPECT_EQ(live.events.back().json, "{}");

    const std::string expected =
        (live.root / "Characters" / "Ann" / "Shots" / "lanternfish.png").string();
    EXPECT_EQ(live.picture_paths("lanternfish"), std::vector<std::string>{expected});
}

TEST(LibraryService, ChangesOnDiskAreToldToThePageAndTakenIntoTheIndex) {
    LiveLibrary live;
    write_item(live.root, "Characters", "Ann", "red coat");
    write_item(live.root, "Locations", "Harbour", "fog");
    write(live.root / "Characters" / "Ann" / "Shots" / "first.png", tiny_png);
    live.start();
    live.scanned(live.root);
    ASSERT_TRUE(live.wait_for(index_updated_event));

    struct Case {
        const char* what;
        std::function<void()> change;
        std::string event;  // the library-changed event's value; empty: only "whole":true
        std::string found;  // a picture search then finds, by its file name
    };
    const fs::path new_picture = live.root / "Characters" / "Ann" / "Shots" / "nightowl.png";
    const Case cases[] = {
        {"a picture saved into a gallery", [&] { write(new_picture, tiny_png); },
         R"({"items":[{"category":"personen","name":"Ann"}],"whole":false})", "nightowl"},
        {"an item's record edited",
         [&] { write_item(live.root, "Locations", "Harbour", "morning fog"); },
         R"({"items":[{"category":"orte","name":"Harbour"}],"whole":false})", ""},
        {"a new item folder",
         [&] {
             write_item(live.root, "Projects", "Night Shift", "");
             write(live.root / "Projects" / "Night Shift" / "Shots" / "moth.png", tiny_png);
         },
         "", "moth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        live.events.clear();
        c.change();
        ASSERT_TRUE(live.wait_for(library_changed_event));
        const Event changed = live.events.front();
        if (c.event.empty())
            EXPECT_TRUE(nlohmann::json::parse(changed.json).at("whole").get<bool>())
                << changed.json;
        else
            EXPECT_EQ(changed.json, c.event);
        ASSERT_TRUE(live.wait_for(index_updated_event));
        if (!c.found.empty()) {
            EXPECT_EQ(live.picture_paths(c.found).size(), 1U);
        }
    }
}

TEST(LibraryService, AnotherRootStopsTheUpdateUnderWayAndIsIndexedAlone) {
    LiveLibrary live;
    const fs::path other = live.dir.path() / "Other";
    write_pictures(live.root, "Ann", "old", 300);
    write(other / "Characters" / "Bea" / "Shots" / "fresh.png", tiny_png);
    live.start();
    live.scanned(live.root);
    live.scanned(other);
    ASSERT_TRUE(live.wait_for(index_updated_event));
    // Nothing of the first root is left, or came in after.
    ASSERT_TRUE(run_until([&] {
        drain();
        return live.picture_paths("fresh").size() == 1;
    }));
    EXPECT_TRUE(live.picture_paths("old0").empty());
}

TEST(LibraryService, SearchesFromManyThreadsAnswerWhileAnUpdateRuns) {
    LiveLibrary live;
    write_pictures(live.root, "Ann", "pic", 200);
    live.start();
    live.scanned(live.root);
    drain();
    std::vector<std::jthread> searchers;
    std::vector<std::string> failures(4);
    for (std::size_t t = 0; t < failures.size(); ++t)
        searchers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                if (auto found = live.service->search("pic"); !found) failures[t] = found.error();
        });
    searchers.clear();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    ASSERT_TRUE(live.wait_for(index_updated_event));
    EXPECT_EQ(live.picture_paths("pic").size(), 200U);
}

TEST(LibraryService, DestroyedWhileAnUpdateRunsItEndsAndSendsNothingMore) {
    LiveLibrary live;
    write_pictures(live.root, "Ann", "p", 300);
    live.start();
    live.scanned(live.root);
    drain();  // the update is under way
    // One more scan still on its way to the main context when the service ends.
    live.scanned(live.root);
    live.end();
    // Everything the service posted is ready now; it runs and finds the service gone.
    drain();
    EXPECT_FALSE(live.event_after_end);
}

}  // namespace
}  // namespace quorivane
