// The command table's contract: argument decoding, answers, not-found names, and calls
// that finish out of order on the real worker pool; the way back to the main thread, and the
// throttle of progress events.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/bridge/dispatch.hpp"
#include "host/bridge/worker_pool.hpp"
#include "host/command_table.hpp"
#include "host/main_thread.hpp"
#include "host/progress_throttle.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {

// A command that reads a string and a list of strings and echoes them back in a record.
struct Probe {
    // Atomic because the pool test runs the body on several workers at once. The decoding test
    // reads it to tell a refused call from one that ran.
    std::atomic<int> runs = 0;
    // The lambda keeps `this`, so a Probe must outlive each call made through its table. The
    // atomic member already rules out copying or moving one, which would leave the pointer on the
    // old object.
    std::vector<Command> table{make_command<std::string, std::vector<std::string>>(
        "probe", {"name", "tags"},
        [this](const std::string& name, const std::vector<std::string>& tags) {
            ++runs;
            JsonValue record = JsonValue::object();
            record["name"] = name;
            record["tags"] = tags;
            return Answer(to_json(record));
        })};
};

// One call and its outcome. An answer is compared whole, an error text only searched for
// `expected`, so a refusal row may give just the key where another row pins the full wording.
struct DecodeCase {
    const char* args;
    bool ok;
    const char* expected;  // the answer, or a piece of the error text
};

// Arguments are found by key, not by position: the array ["V",["a"]] is valid JSON yet fails on
// "name", and keys the command does not know are passed over. With {} both are missing, and the
// table order decides which is reported.
TEST(ArgumentDecoding, ReadsKeysInOrderAndRefusesWrongTypesBeforeTheBodyRuns) {
    const DecodeCase cases[] = {
        {R"({"name":"Vicki","tags":["a","b"]})", true, R"({"name":"Vicki","tags":["a","b"]})"},
        {R"({"name":"Vicki","tags":[]})", true, R"({"name":"Vicki","tags":[]})"},
        {R"({"extra":1,"tags":["x"],"name":"V","more":{"a":[1]}})", true,
         R"({"name":"V","tags":["x"]})"},
        {R"({"tags":["a"]})", false, R"("name" for command "probe": missing)"},
        {R"({})", false, R"("name")"},  // the first key in table order is named
        {R"({"name":null,"tags":[]})", false, R"("name" for command "probe": expected a string)"},
        {R"({"name":7,"tags":[]})", false, R"("name")"},
        {R"({"name":{"first":"V"},"tags":[]})", false, R"("name")"},
        {R"({"name":["V"],"tags":[]})", false, R"("name")"},
        {R"({"name":"V"})", false, R"("tags" for command "probe": missing)"},
        {R"({"name":"V","tags":"a"})", false, R"("tags" for command "probe": expected a list)"},
        {R"({"name":"V","tags":["a",1]})", false, R"("tags")"},
        {R"({"name":"V","tags":[["a"]]})", false, R"("tags")"},
        {R"({"name":"V","tags":null})", false, R"("tags")"},
        {R"(["V",["a"]])", false, R"("name")"},
        {R"({"name":)", false, R"(command "probe": not JSON)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Probe probe;
        const Reply reply = run_call(probe.table[0], c.args, HostServices{});
        EXPECT_EQ(reply.ok, c.ok) << reply.text;
        if (c.ok) {
            EXPECT_EQ(reply.text, c.expected);
            EXPECT_EQ(probe.runs, 1);
        } else {
            EXPECT_NE(reply.text.find(c.expected), std::string::npos) << reply.text;
            EXPECT_EQ(probe.runs, 0) << "the body must not run after an argument error";
        }
    }
}

// Leaving the flag out and giving null are different things here: the first reaches the body as an
// empty optional, the second is refused because null is not a boolean.
TEST(ArgumentDecoding, AnOptionalArgumentMayBeLeftOutButNotGivenWithAnotherType) {
    int runs = 0;
    const Command flagged = make_command<std::string, std::optional<bool>>(
        "flagged", {"name", "flag"},
        [&runs](const std::string& name, const std::optional<bool>& flag) {
            ++runs;
            return Answer(to_json(
                JsonValue{{"name", name}, {"flag", flag ? JsonValue(*flag) : JsonValue()}}));
        });
    const DecodeCase cases[] = {
        {R"({"name":"V"})", true, R"({"name":"V","flag":null})"},
        {R"({"name":"V","flag":true})", true, R"({"name":"V","flag":true})"},
        {R"({"name":"V","flag":false})", true, R"({"name":"V","flag":false})"},
        {R"({"flag":"yes","name":"V"})", false,
         R"(Invalid argument "flag" for command "flagged": expected a boolean)"},
        {R"({"name":"V","flag":null})", false,
         R"("flag" for command "flagged": expected a boolean)"},
        {R"({"name":"V","flag":1})", false, R"("flag")"},
        {R"({"name":"V","flag":[true]})", false, R"("flag")"},
        {R"({"flag":true})", false, R"("name" for command "flagged": missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The command holds a reference to this one counter for all rows, so it goes back to zero
        // before each call.
        runs = 0;
        const Reply reply = run_call(flagged, c.args, HostServices{});
        EXPECT_EQ(reply.ok, c.ok) << reply.text;
        if (c.ok) {
            EXPECT_EQ(reply.text, c.expected);
            EXPECT_EQ(runs, 1);
        } else {
            EXPECT_NE(reply.text.find(c.expected), std::string::npos) << reply.text;
            EXPECT_EQ(runs, 0) << "the body must not run after an argument error";
        }
    }
}

// 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit number, and comes out as the limit
// 2^63 - 1. The lowest value, -2^63, still fits and passes unchanged. 1e3 equals 1000 but is
// refused, since the exponent makes it a floating-point value in the JSON reader.
TEST(ArgumentDecoding, AWholeNumberIsAJsonIntegerAndOneBeyondRangeIsTheLimit) {
    const Command counted = make_command<std::int64_t>(
        "counted", {"n"}, [](const std::int64_t& n) { return Answer(to_json(JsonValue(n))); });
    const DecodeCase cases[] = {
        {R"({"n":10})", true, "10"},
        {R"({"n":-3})", true, "-3"},
        {R"({"n":0})", true, "0"},
        {R"({"n":18446744073709551615})", true, "9223372036854775807"},
        {R"({"n":-9223372036854775808})", true, "-9223372036854775808"},
        {R"({"n":10.5})", false, R"("n" for command "counted": expected a whole number)"},
        {R"({"n":1e3})", false, "expected a whole number"},
        {R"({"n":"10"})", false, "expected a whole number"},
        {R"({"n":true})", false, "expected a whole number"},
        {R"({"n":null})", false, "expected a whole number"},
        {R"({})", false, R"("n" for command "counted": missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Reply reply = run_call(counted, c.args, HostServices{});
        EXPECT_EQ(reply.ok, c.ok) << reply.text;
        if (c.ok)
            EXPECT_EQ(reply.text, c.expected);
        else
            EXPECT_NE(reply.text.find(c.expected), std::string::npos) << reply.text;
    }
}

TEST(PickFolder, AnswersTheChosenFolderOrNullWithTheTitleAndLeavesTheSettingsAlone) {
    testing::FreshHome home;
    std::vector<std::string> titles;
    std::optional<std::filesystem::path> choice = "/media/Training sets/Ära";
    // The picker reads `choice` by reference at the time of the call, so the same services first
    // choose a folder and, after the reset below, choose nothing.
    const HostServices app{.pick_folder =
                               [&](std::string_view title, const std::filesystem::path&) {
                                   titles.emplace_back(title);
                                   return choice;
                               },
                           .library_scanned = {},
                           .search = {},
                           .send_event = {}};
    const Command& pick = *find_command(command_table(), "pick_folder");
    Reply reply = run_call(pick, R"({"title":"Choose the export folder"})", app);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, R"("/media/Training sets/Ära")");
    choice.reset();
    reply = run_call(pick, R"({"title":""})", app);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(titles, (std::vector<std::string>{"Choose the export folder", ""}));
    EXPECT_FALSE(std::filesystem::exists(home.settings_file())) << "pick_folder saved a setting";
    EXPECT_EQ(run_call(*find_command(command_table(), "get_root_folder"), "{}", app).text, "null");
}

TEST(PickFolder, OpensInTheGivenFolderWhileItExistsElseInTheHomeFolder) {
    testing::FreshHome home;
    testing::TempDir target;
    std::filesystem::create_directory(target.path() / "Sets ä");
    // Exists but is no folder: shows that existence alone does not make a path a starting place.
    testing::write(target.path() / "a file", "x");
    const std::string sets = (target.path() / "Sets ä").string();
    const std::string home_folder = home.dir.path().string();
    struct Case {
        const char* what;
        std::string args;
        std::string start;
    };
    // Rows with a path are built through nlohmann's dump, which quotes and escapes it. The folder
    // gone lies below an existing one, and the start falls back to the home folder, not to that
    // parent.
    const Case cases[] = {
        {"an existing folder", nlohmann::json{{"title", "t"}, {"folder", sets}}.dump(), sets},
        {"no folder given", R"({"title":"t"})", home_folder},
        {"a folder gone", nlohmann::json{{"title", "t"}, {"folder", sets + "/gone"}}.dump(),
         home_folder},
        {"a file",
         nlohmann::json{{"title", "t"}, {"folder", (target.path() / "a file").string()}}.dump(),
         home_folder},
        {"an empty text", R"({"title":"t","folder":""})", home_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty again for each row, so a command that never reached the picker fails the
        // comparison and cannot pass on the row before.
        std::filesystem::path started;
        const HostServices app{.pick_folder =
                                   [&](std::string_view, const std::filesystem::path& start) {
                                       started = start;
                                       return std::optional<std::filesystem::path>();
                                   },
                               .library_scanned = {},
                               .search = {},
                               .send_event = {}};
        const Reply reply = run_call(*find_command(command_table(), "pick_folder"), c.args, app);
        EXPECT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(started, std::filesystem::path(c.start));
    }
}

TEST(ArgumentDecoding, CommandsWithoutArgumentsAcceptAnyArgumentObject) {
    // The empty text is accepted here although it is not JSON. Text that is there must still
    // parse: the test of the command-line tool gives the same command a lone { and gets an error.
    for (const char* args : {"", "{}", R"({"path":"/x","n":[1,{}]})"}) {
        SCOPED_TRACE(args);
        const Reply reply = run_call(*find_command(command_table(), "get_root_folder"), args, {});
        EXPECT_TRUE(reply.ok) << reply.text;
    }
}

// The keys are out of alphabetical order at both levels, zeta before alpha and b before a, so a
// sorting object type would fail. The byte FF becomes U+FFFD, in UTF-8 EF BF BD. Those literals
// are cut before the b because it is a hex digit and would join the escape.
TEST(Answers, AreCompactWithKeysInDeclaredOrder) {
    JsonValue record = JsonValue::object();
    record["zeta"] = "Ä \"q\" \\ \n";
    record["alpha"] = JsonValue::array({1, nullptr, true});
    record["mid"] = JsonValue::object({{"b", JsonValue::array()}, {"a", JsonValue::object()}});
    EXPECT_EQ(to_json(record).text,
              R"({"zeta":"Ä \"q\" \\ \n","alpha":[1,null,true],"mid":{"b":[],"a":{}}})");
    // A name read from disk that is not UTF-8 must not make the whole answer fail.
    EXPECT_EQ(to_json(JsonValue("a\xFF"
                                "b"))
                  .text,
              "\"a\xEF\xBF\xBD"
              "b\"");
}

// For an unknown name handle_call returns false and uses neither callback, so its caller has to
// send the not-found text itself.
TEST(CommandNames, UnknownOrWrongCaseNamesRunNothing) {
    for (const char* name : {"nope", "Get_root_folder", "GET_ROOT_FOLDER", "get_root_folder ", "",
                             "scan_structure\n"}) {
        SCOPED_TRACE(name);
        bool spawned = false, answered = false;
        const bool handled = handle_call(
            command_table(), name, "{}", {}, [&](std::function<void()>) { spawned = true; },
            [&](Reply) { answered = true; });
        EXPECT_FALSE(handled);
        EXPECT_FALSE(spawned);
        EXPECT_FALSE(answered);
    }
    EXPECT_EQ(not_found_error("nope"), R"(Unknown command "nope")");
}

TEST(WorkerPool, AnswersArriveInTheOrderCallsFinish) {
    std::promise<void> fast_answered;
    auto fast_done = fast_answered.get_future().share();
    const std::vector<Command> table{
        make_command("slow", {},
                     [fast_done] {
                         // Holds its worker until the later call has been answered.
                         fast_done.wait();
                         return Answer(to_json("slow"));
                     }),
        make_command("fast", {}, [] { return Answer(to_json("fast")); }),
    };
    // Needs at least two workers. With one, the slow command would hold it while waiting for a
    // fast one that could never start.
    WorkerPool pool(4);
    const Spawn spawn = [&](std::function<void()> task) { pool.submit(std::move(task)); };

    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> both;
    const auto record = [&](Reply reply) {
        bool last;
        {
            std::lock_guard lock(mutex);
            order.push_back(reply.text);
            // Set after the push: the slow command wakes on this promise, so "fast" is already in
            // the list when "slow" can first be recorded.
            if (reply.text == "\"fast\"") fast_answered.set_value();
            last = order.size() == 2;
        }
        // Only once the lock is released: the test, and its mutex, may end right after.
        if (last) both.set_value();
    };
    ASSERT_TRUE(handle_call(table, "slow", "{}", {}, spawn, record));
    ASSERT_TRUE(handle_call(table, "fast", "{}", {}, spawn, record));
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"\"fast\"", "\"slow\""}));
}

TEST(WorkerPool, ManyConcurrentCallsEachGetExactlyOneAnswer) {
    WorkerPool pool(8);
    const Spawn spawn = [&](std::function<void()> task) { pool.submit(std::move(task)); };
    Probe probe;
    constexpr int calls = 500;
    std::mutex mutex;
    // One counter a call. The total alone would miss a lost answer offset by a doubled one: with a
    // 0 and a 2 it still reaches 500, but only 498 counters are 1.
    std::vector<int> answers(calls, 0);
    std::promise<void> all;
    int answered = 0;
    for (int i = 0; i < calls; ++i) {
        const std::string args = R"({"name":")" + std::to_string(i) + R"(","tags":[]})";
        // `i` is copied because the loop moves on while calls are still pending. Its number is
        // also the name sent, so an answer given to the wrong call shows in the text.
        ASSERT_TRUE(handle_call(probe.table, "probe", args, {}, spawn, [&, i](Reply reply) {
            bool last;
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(reply.text, R"({"name":")" + std::to_string(i) + R"(","tags":[]})");
                ++answers[i];
                // Counted and compared under the lock, so only the callback that brings the total
                // to 500 sets the promise; a second set_value would throw.
                last = ++answered == calls;
            }
            if (last) all.set_value();
        }));
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), calls);
}

// Replies, events, the folder picker and thumbnails all share this one way: whatever thread
// hands work over, the main thread runs it in the order handed over. A ticket is drawn under
// a lock held across the hand-over, so the tickets must come out on the main thread as 0, 1,
// 2, ... exactly.
TEST(MainThread, WorkFromManyThreadsRunsThereInTheOrderHandedOver) {
    constexpr int threads = 4;
    constexpr int pieces = 250;
    const auto main_id = std::this_thread::get_id();
    std::mutex handing;
    int next_ticket = 0;
    std::vector<int> ran;  // main thread only
    bool off_main = false;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < pieces; ++i) {
                const std::lock_guard lock(handing);
                // The ticket is drawn in the capture list, on the sending thread and under the
                // lock. Drawn in the body it would count the order of running and match whatever
                // that was.
                run_on_main_thread([&, ticket = next_ticket++] {
                    off_main = off_main || std::this_thread::get_id() != main_id;
                    ran.push_back(ticket);
                });
            }
        });
    // Joined before the loop is turned, so handing over must not wait for the work to run. All
    // 1000 pieces, 4 threads by 250, are queued by then.
    for (auto& sender : senders) sender.join();
    // TRUE lets the iteration sleep until there is work. The size is checked first, or the loop
    // would sleep on with nothing left to wake it.
    while (ran.size() < std::size_t(threads * pieces) && g_main_context_iteration(nullptr, TRUE)) {
    }
    EXPECT_FALSE(off_main);
    ASSERT_EQ(ran.size(), std::size_t(threads * pieces));
    for (int i = 0; i < threads * pieces; ++i) ASSERT_EQ(ran[std::size_t(i)], i);
}

// Also on the main thread itself the work waits for the loop: a caller holding a lock or
// half-way through a change is never re-entered.
TEST(MainThread, WorkHandedOverThereRunsLaterNotInsideTheCall) {
    std::vector<std::string> order;
    run_on_main_thread([&] {
        order.push_back("first");
        // Handed over from inside running work. Run on the spot, it would put "third" ahead of
        // "second".
        run_on_main_thread([&] { order.push_back("third"); });
        order.push_back("second");
    });
    EXPECT_TRUE(order.empty());
    while (order.size() < 3 && g_main_context_iteration(nullptr, TRUE)) {
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
}

// The export's and the index's progress: the first step and the last always, between them
// one per interval at most, measured from the last step told.
TEST(ProgressThrottle, TellsTheFirstAndLastStepsAndBetweenThemOnePerInterval) {
    using namespace std::chrono_literals;
    // Read once; the steps add their own offsets to it, so the test neither sleeps nor depends on
    // the speed of the machine.
    const auto start = ProgressThrottle::Clock::now();
    struct Step {
        std::size_t done, total;
        std::chrono::milliseconds at;
        bool told;
    };
    // The rows at 99 and 100 ms pin the edge of the interval. At 210 ms, 110 have passed since the
    // step told at 100, so it is told; 211 is only 1 ms later and passes because done equals
    // total.
    const Step steps[] = {
        {0, 10, 0ms, true},  // the first
        {1, 10, 50ms, false},  {2, 10, 99ms, false},
        {3, 10, 100ms, true},   // an interval after the first
        {4, 10, 150ms, false},  // long after the first, but 50 ms after the last told
        {5, 10, 210ms, true},  {10, 10, 211ms, true},  // the last, however soon
        {10, 10, 212ms, true},  // and again: a bar that closes twice stays closed
    };
    // One throttle for all rows: each outcome depends on the step last told, so the rows work only
    // in this order.
    ProgressThrottle throttle;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.done) + " at " + std::to_string(step.at.count()) + " ms");
        EXPECT_EQ(throttle.pass(step.done, step.total, start + step.at), step.told);
    }
    // Nothing to do is done at once.
    EXPECT_TRUE(ProgressThrottle().pass(0, 0, start));
}

}  // namespace
}  // namespace quorivane
