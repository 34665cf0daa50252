// The window's thumbnail queue on real pictures and the real cache (the test binary's own
// $XDG_CACHE_HOME, see thumbnails_test.cpp), with one maker that waits at a gate the test
// opens, so what is queued meanwhile and the order it is made in can be seen.
#include "host/thumbnail_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using Result = ThumbnailQueue::Result;

// Runs the default main context (the queue's main thread is the test's) until `done` holds.
// The deadline only ends a hang; it times nothing.
bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

// The maker's way to work: it notes each picture as it takes it, then waits until the gate
// is open, then makes the thumbnail for real.
class Gate {
public:
    ThumbnailQueue::Make make() {
        return [this](const std::string& picture, ThumbnailSize size) {
            {
                std::unique_lock lock(mutex_);
                taken_.push_back(fs::path(picture).filename().string());
                changed_.wait(lock, [&] { return open_; });
            }
            return current_thumbnail(picture, size);
        };
    }
    void open() {
        const std::scoped_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> taken() const {
        const std::scoped_lock lock(mutex_);
        return taken_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::string> taken_;
};

// A folder of pictures, each name its own copy of one small JPEG.
class Pictures {
public:
    Pictures() {
        VipsImage* black = nullptr;
        EXPECT_EQ(vips_black(&black, 600, 400, "bands", 3, nullptr), 0);
        EXPECT_EQ(vips_image_write_to_file(black, (dir_.path() / "source.jpg").c_str(), nullptr),
                  0);
        g_object_unref(black);
    }
    std::string operator()(const std::string& name) const {
        const fs::path path = dir_.path() / name;
        if (!fs::exists(path)) fs::copy_file(dir_.path() / "source.jpg", path);
        return path.string();
    }
    std::string missing(const std::string& name) const { return (dir_.path() / name).string(); }

private:
    TempDir dir_;
};

// A queue of one gated maker, and what it answered, in order, by picture name.
struct Fixture {
    Gate gate;
    ThumbnailQueue queue{{.makers = 1, .burst_gap = std::chrono::milliseconds(50),
                          .make = gate.make()}};
    std::vector<std::pair<std::string, Result>> answers;

    ThumbnailQueue::Ticket ask(const std::string& picture) {
        return queue.ask(picture, ThumbnailSize::large, [this, picture](const Result& result) {
            answers.emplace_back(fs::path(picture).filename().string(), result);
        });
    }
    std::vector<std::string> answered() const {
        std::vector<std::string> names;
        for (const auto& [name, result] : answers) names.push_back(name);
        return names;
    }
    // Asks for `first`, to keep the maker busy at the gate, and waits until it is taken.
    void occupy_maker(const std::string& first) {
        ask(first);
        ASSERT_TRUE(run_until([&] { return gate.taken().size() == 1; }));
    }
    // Lets the bursts asked so far end: the next request begins a new one.
    static void next_burst() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
};

TEST(ThumbnailQueue, NewestBurstFirstEachInTheOrderAsked) {
    Pictures pictures;
    Fixture f;
    f.occupy_maker(pictures("busy.jpg"));
    // Asked in one go, looked up on several threads, done in any order: queued as asked.
    std::vector<std::string> burst;
    for (const char* name : {"a0.jpg", "a1.jpg", "a2.jpg", "a3.jpg"}) burst.push_back(pictures(name));
    for (const auto& picture : burst) f.ask(picture);
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 4; }));
    Fixture::next_burst();
    burst.clear();
    for (const char* name : {"b0.jpg", "b1.jpg", "b2.jpg"}) burst.push_back(pictures(name));
    for (const auto& picture : burst) f.ask(picture);
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 7; }));
    Fixture::next_burst();
    f.ask(pictures("c0.jpg"));
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 8; }));

    f.gate.open();
    ASSERT_TRUE(run_until([&] { return f.answers.size() == 9; }));
    const std::vector<std::string> expected = {"busy.jpg", "c0.jpg", "b0.jpg", "b1.jpg", "b2.jpg",
                                               "a0.jpg",   "a1.jpg", "a2.jpg", "a3.jpg"};
    EXPECT_EQ(f.gate.taken(), expected);
    EXPECT_EQ(f.answered(), expected);
    for (const auto& [name, result] : f.answers) {
        ASSERT_TRUE(result.has_value()) << name;
        EXPECT_EQ(*result, thumbnail_path(pictures(name), ThumbnailSize::large));
        EXPECT_TRUE(fs::exists(*result)) << name;
    }
}

TEST(ThumbnailQueue, OnePictureMadeOnceWhereItsMostUrgentRequestStands) {
    Pictures pictures;
    Fixture f;
    f.occupy_maker(pictures("busy.jpg"));
    f.ask(pictures("p.jpg"));
    f.ask(pictures("q.jpg"));
    f.ask(pictures("q.jpg"));
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 2; }));
    // Asked again in a newer burst (a tile scrolled back into view): q goes first.
    Fixture::next_burst();
    f.ask(pictures("q.jpg"));
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 2 && f.gate.taken().size() == 1; }));
    f.gate.open();
    ASSERT_TRUE(run_until([&] { return f.answers.size() == 5; }));
    EXPECT_EQ(f.gate.taken(), (std::vector<std::string>{"busy.jpg", "q.jpg", "p.jpg"}));
    EXPECT_EQ(f.answered(),
              (std::vector<std::string>{"busy.jpg", "q.jpg", "q.jpg", "q.jpg", "p.jpg"}));
}

TEST(ThumbnailQueue, CachedThumbnailsAndErrorsAreAnsweredWhileMakingsWait) {
    Pictures pictures;
    const std::string warm = pictures("warm.jpg");
    ASSERT_TRUE(current_thumbnail(warm, ThumbnailSize::large));
    // Not a picture: recorded as failed the first time, by the maker.
    const std::string text = pictures("notes.jpg");
    { std::ofstream(text, std::ios::trunc) << "not a picture"; }
    {
        Fixture f;
        f.gate.open();
        f.ask(text);
        ASSERT_TRUE(run_until([&] { return f.answers.size() == 1; }));
        EXPECT_EQ(f.answers[0].second, std::unexpected(std::string("Not a readable picture")));
    }

    Fixture f;
    f.occupy_maker(pictures("busy.jpg"));
    for (int i = 0; i < 100; ++i) f.ask(pictures("cold " + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 100; }));
    // Asked after a hundred that wait, in the same burst, and answered before any of them.
    f.ask(warm);
    f.ask(text);
    f.ask(pictures.missing("gone.jpg"));
    ASSERT_TRUE(run_until([&] { return f.answers.size() == 3; }));
    const std::map<std::string, Result> expected = {
        {"warm.jpg", thumbnail_path(warm, ThumbnailSize::large)},
        {"notes.jpg", std::unexpected("Not a readable picture")},
        {"gone.jpg", std::unexpected("File does not exist")}};
    const std::map<std::string, Result> answered(f.answers.begin(), f.answers.end());
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(f.gate.taken().size(), 1u);
    f.gate.open();
}

TEST(ThumbnailQueue, CalledOffRequestsLeaveTheQueueAtOnceAndAreNeverMade) {
    Pictures pictures;
    Fixture f;
    const auto busy = f.queue.ask(pictures("busy.jpg"), ThumbnailSize::large,
                                  [&](const Result&) { ADD_FAILURE() << "busy answered"; });
    ASSERT_TRUE(run_until([&] { return f.gate.taken().size() == 1; }));
    std::vector<ThumbnailQueue::Ticket> tickets;
    for (int i = 0; i < 50; ++i) tickets.push_back(f.ask(pictures("far " + std::to_string(i) + ".jpg")));
    // Two requests for the one that stays, one of them called off.
    const auto kept_twice = f.ask(pictures("far 30.jpg"));
    // Called off while it is looked up.
    f.queue.cancel(f.ask(pictures("brief.jpg")));
    ASSERT_TRUE(run_until([&] { return f.queue.queued() == 50; }));

    for (int i = 0; i < 50; ++i)
        if (i != 30) f.queue.cancel(tickets[i]);
    EXPECT_EQ(f.queue.queued(), 1u);
    f.queue.cancel(kept_twice);
    EXPECT_EQ(f.queue.queued(), 1u);
    // Called off while it is made: finished all the same, for the next time, but not answered.
    f.queue.cancel(busy);
    f.queue.cancel(busy);

    f.gate.open();
    ASSERT_TRUE(run_until([&] { return f.answers.size() == 1; }));
    EXPECT_EQ(f.answered(), std::vector<std::string>{"far 30.jpg"});
    const std::string busy_thumbnail = thumbnail_path(pictures("busy.jpg"), ThumbnailSize::large);
    ASSERT_TRUE(run_until([&] { return fs::exists(busy_thumbnail); }));
    EXPECT_EQ(f.gate.taken(), (std::vector<std::string>{"busy.jpg", "far 30.jpg"}));
    for (const char* name : {"far 0.jpg", "far 49.jpg", "brief.jpg"})
        EXPECT_FALSE(fs::exists(thumbnail_path(pictures(name), ThumbnailSize::large))) << name;
}

}  // namespace
}  // namespace quorivane
