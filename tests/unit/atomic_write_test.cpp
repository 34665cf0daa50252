// Replacing a whole file: what a writer killed half-way leaves is removed by the next write
// into that folder, while the files of writers still at work are never touched.
#include "library/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::TempDir;
using testing::write;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(AtomicWrite, TheNextWriteRemovesWhatAKilledWriterLeftAndNothingElse) {
    TempDir dir;
    const fs::path record = dir.path() / "_meta.json";
    write(record, "old");
    // A killed writer's file is unlocked: the system drops the lock with the process.
    const std::vector<std::string> leftovers = {"._meta.json.tmp-1", "._meta.json.tmp-998877"};
    const std::vector<std::string> kept = {
        "._meta.json.tmp-",   "._meta.json.tmp-12x", "_meta.json.tmp-1", "._meta.json.tmp-1.png",
        ".config.json.tmp-5", "._meta.json.bak",     "notes.txt",        ".live"};
    for (const auto& name : leftovers) write(dir.path() / name, "torn");
    for (const auto& name : kept) write(dir.path() / name, "mine");
    // A folder of that form is not a writer's file.
    fs::create_directories(dir.path() / "._meta.json.tmp-2");
    // A writer still at work (in this process or another) holds the lock on its file.
    const fs::path live = dir.path() / "._meta.json.tmp-424242";
    write(live, "half");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(write_file_atomically(record, "new"));
    ::close(held);

    EXPECT_EQ(contents(record), "new");
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"_meta.json", "._meta.json.tmp-2", "._meta.json.tmp-424242"});
    EXPECT_EQ(names_in(dir.path()), expected);
    for (const auto& name : kept) EXPECT_EQ(contents(dir.path() / name), "mine") << name;
    EXPECT_EQ(contents(live), "half");

    // Once its writer is gone, the next write takes it away too.
    ASSERT_TRUE(write_file_atomically(record, "newer"));
    EXPECT_FALSE(fs::exists(live));
}

TEST(AtomicWrite, WritersOfTheSameFileAtOnceAllSucceedAndLeaveOneWholeVersion) {
    TempDir dir;
    const fs::path record = dir.path() / "_meta.json";
    constexpr int threads = 6, rounds = 150;
    const auto text = [](int t, int r) {
        return std::string(100 + t * 37 + r % 11, static_cast<char>('a' + t));
    };
    std::vector<std::string> failures;
    std::mutex mutex;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r)
                if (auto written = write_file_atomically(record, text(t, r)); !written) {
                    std::lock_guard lock(mutex);
                    failures.push_back(written.error());
                }
        });
    for (auto& writer : writers) writer.join();
    // Cleaning up must never take the file of a writer at work for a leftover.
    EXPECT_EQ(failures, std::vector<std::string>{});
    const std::string last = contents(record);
    bool whole = false;
    for (int t = 0; t < threads; ++t)
        for (int r = 0; r < rounds; ++r) whole = whole || last == text(t, r);
    EXPECT_TRUE(whole) << last.size();
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"_meta.json"});
}

}  // namespace
}  // namespace quorivane
