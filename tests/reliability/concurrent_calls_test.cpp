// Real commands fired at once on the real worker pool, as the page may fire them: every call is
// answered once, and the library ends in a state that some order of the calls explains.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "host/bridge/dispatch.hpp"
#include "host/bridge/worker_pool.hpp"
#include "host/command_table.hpp"
#include "library/meta.hpp"
#include "library/settings.hpp"
#include "unit/test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::write;
using Strings = std::vector<std::string>;

// Builds 110 calls up front, fires them at four workers, waits for the replies and then checks the
// files. The calls compete on purpose: 40 write one character's record, 20 one project's record
// and 10 bring the same picture into one folder, while new characters are created and the library
// is scanned.
TEST(ConcurrentCalls, RealCommandsAtOnceAreEachAnsweredOnceAndLeaveWholeRecords) {
    testing::FreshHome home;
    testing::TempDir dir;
    const fs::path root = dir.path() / "Library";
    write(home.settings_file(), settings_text(root.string()));
    // This first record has an empty prompt and is not among the accepted results below, so the
    // test fails if no update reaches the disk.
    write(root / "Characters/Vicki/_meta.json", meta_text({"Vicki", "", {}, {}}));
    write(root / "Projects/Heist/Shots/s.png", "shot");
    write(dir.path() / "drop/a.png", "picture");

    struct Call {
        std::string command, args;
    };
    std::vector<Call> calls;
    std::set<std::string> vicki_records, heist_records;
    for (int i = 0; i < 40; ++i) {
        // Each prompt has its own length, from no padding at i = 0 to 1950 x's at i = 39, so a
        // short record written over a long one, or a mix of two, matches none of the accepted
        // texts.
        const std::string prompt = "prompt " + std::to_string(i) + std::string(i * 50, 'x');
        calls.push_back({"update_prompt", nlohmann::json{{"itemType", "personen"},
                                                         {"itemName", "Vicki"},
                                                         {"shortPrompt", prompt}}
                                              .dump()});
        vicki_records.insert(meta_text({"Vicki", prompt, {}, {}}));
    }
    for (int i = 0; i < 20; ++i) {
        // The list grows from empty to 19 entries, which makes each of the 20 accepted project
        // records different as well.
        const Strings personen(static_cast<std::size_t>(i), "Vicki");
        // Old and new name are equal, so the folder stays at Projects/Heist and only its record
        // changes.
        calls.push_back({"update_project", nlohmann::json{{"oldName", "Heist"},
                                                          {"name", "Heist"},
                                                          {"personen", personen},
                                                          {"orte", Strings{}}}
                                               .dump()});
        heist_records.insert(meta_text({"Heist", "", personen, {}}));
        calls.push_back(
            {"create_person",
             nlohmann::json{{"name", "P" + std::to_string(i)}, {"shortPrompt", "p"}}.dump()});
        calls.push_back({"scan_structure", "{}"});
    }
    for (int i = 0; i < 10; ++i)
        calls.push_back(
            {"copy_files_to_folder",
             nlohmann::json{{"files", {(dir.path() / "drop/a.png").string()}},
                            {"targetFolder", (root / "Characters/Vicki/Shots").string()}}
                 .dump()});

    // What the reply callbacks capture by reference is declared outside the block that holds the
    // pool, so it outlives the pool even when an assertion leaves the test early.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> answers(calls.size(), 0);
    std::vector<Reply> replies(calls.size());
    std::size_t answered = 0;
    {
        WorkerPool pool(4);
        const Spawn spawn = [&](std::function<void()> task) { pool.submit(std::move(task)); };
        for (std::size_t i = 0; i < calls.size(); ++i)
            ASSERT_TRUE(handle_call(command_table(), calls[i].command, calls[i].args, {}, spawn,
                                    [&, i](Reply reply) {
                                        // Replies may arrive on several workers at once, so the
                                        // counts and the stored reply change under one lock. The
                                        // index is captured by value because the loop moves on
                                        // before the reply comes.
                                        std::lock_guard lock(mutex);
                                        ++answers[i];
                                        replies[i] = std::move(reply);
                                        ++answered;
                                        done.notify_all();
                                    }));
        std::unique_lock lock(mutex);
        // The time limit turns a lost reply into a failure instead of a hang.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(120),
                                  [&] { return answered == calls.size(); }));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].command + " " + calls[i].args.substr(0, 80));
        // The total alone would not do: one call answered twice and another not at all also add up
        // to 110.
        EXPECT_EQ(answers[i], 1);
        EXPECT_TRUE(replies[i].ok) << replies[i].text;
        if (calls[i].command == "scan_structure") {
            EXPECT_TRUE(nlohmann::json::accept(replies[i].text)) << replies[i].text;
        }
    }
    // Any of the 40 prompts may have been written last, so the record has to equal one of them in
    // full, byte for byte.
    EXPECT_TRUE(vicki_records.contains(contents(root / "Characters/Vicki/_meta.json")));
    EXPECT_TRUE(heist_records.contains(contents(root / "Projects/Heist/_meta.json")));
    EXPECT_EQ(contents(root / "Projects/Heist/Shots/s.png"), "shot");
    EXPECT_EQ(contents(root / "Characters/Vicki/Shots/a.png"), "picture");
    // Unlike the shared records, each of these has a single writer, so its exact content is known.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "P" + std::to_string(i);
        EXPECT_EQ(contents(root / "Characters" / name / "_meta.json"),
                  meta_text({name, "p", {}, {}}));
    }
    // Covers the whole temporary folder, the drop source included: no file or folder whose name
    // starts with a dot may remain after the calls.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("."))
            << "left behind: " << entry.path();
}

}  // namespace
}  // namespace quorivane
