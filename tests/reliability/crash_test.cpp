// Record updates and project renames through the real quorivane-call on a real sample
// library, with the process killed (SIGKILL) at random moments. After every kill each record
// must hold the old or the new bytes, each project must be under exactly one of its names with
// its pictures, the scan must show no temporary file, and the next write into a folder must
// remove what a killed writer left there.
//
// The run is random but seeded; the seed is printed. Replay with QUORIVANE_CRASH_SEED=N.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "library/asset_url.hpp"
#include "library/layout.hpp"
#include "library/meta.hpp"
#include "library/settings.hpp"
#include "unit/test_support.hpp"

extern char** environ;

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::ScopedEnv;
using testing::TempDir;
using Files = std::map<std::string, std::string>;  // relative path -> bytes
using Clock = std::chrono::steady_clock;

constexpr int prompt_updates = 1000;
constexpr int project_renames = 200;
constexpr int kills_wanted = 50;

bool is_temporary(const std::string& name) { return name.find(".tmp-") != std::string::npos; }

// Every file under `folder` but its record and temporary files, with their bytes.
Files files_of(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || is_temporary(name)) continue;
        const std::string relative = entry.path().lexically_relative(folder).string();
        if (relative != "_meta.json") files[relative] = contents(entry.path());
    }
    return files;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (is_temporary(entry.path().filename().string())) found.push_back(entry.path().string());
    return found;
}

// One item folder: its names (a renamed project has two), its record and its other files.
struct Item {
    fs::path category;
    std::vector<std::string> names;
    std::size_t current = 0;
    std::string record;
    Files files;
    fs::path folder() const { return category / names[current]; }
};

struct Outcome {
    bool killed;
    bool ok;
    std::string out, err;
};

std::uint64_t choose_seed() {
    if (const char* given = std::getenv("QUORIVANE_CRASH_SEED")) return std::stoull(given);
    return std::random_device{}();
}

// Runs one command through the real quorivane-call; with `kill_after`, kills it (SIGKILL)
// once that time has passed. Its output goes through files in `scratch`.
Outcome run_tool(const fs::path& scratch, const std::string& command, const std::string& args,
                 std::optional<std::chrono::duration<double>> kill_after) {
    const fs::path out = scratch / "out", err = scratch / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {QUORIVANE_CALL, command.c_str(), args.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, QUORIVANE_CALL, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start quorivane-call");
    if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
            WIFEXITED(status) && WEXITSTATUS(status) == 0, contents(out), contents(err)};
}

class CrashRun {
public:
    CrashRun() : seed_(choose_seed()), random_(seed_) {
        std::printf("crash run seed %llu (replay: QUORIVANE_CRASH_SEED=%llu)\n",
                    static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(seed_));
        std::fflush(stdout);
        fs::create_directories(config_.parent_path());
        testing::write(config_, settings_text(root_.string()));
        const std::string make = std::string("'" QUORIVANE_MAKE_LIBRARY "' '") + root_.string() +
                                 "' --characters 4 --locations 2 --projects 2 --pictures 4 "
                                 "--videos 1 >/dev/null";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("sample library failed");
        for (const char* category : {"Characters", "Locations", "Projects"}) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(root_ / category))
                names.push_back(entry.path().filename().string());
            std::ranges::sort(names);
            for (const auto& name : names) {
                Item item{root_ / category,
                          {name},
                          0,
                          contents(root_ / category / name / "_meta.json"),
                          files_of(root_ / category / name)};
                if (std::string_view(category) == "Projects" && project_ < 0) {
                    item.names.push_back(name + " II");
                    project_ = static_cast<int>(items_.size());
                } else if (std::string_view(category) != "Projects") {
                    prompt_items_.push_back(items_.size());
                }
                items_.push_back(std::move(item));
            }
        }
    }

    void run() {
        std::vector<char> renames(prompt_updates + project_renames, 0);
        std::fill_n(renames.begin(), project_renames, 1);
        std::ranges::shuffle(renames, random_);
        for (std::size_t i = 0; i < renames.size(); ++i) {
            const std::size_t left = renames.size() - i;
            // Kills spread over the run; the first calls only measure how long a call takes.
            const double chance = 1.5 * (kills_wanted - kills_) / static_cast<double>(left);
            const bool kill = i >= 5 && uniform() < chance;
            if (renames[i])
                rename_project(kill);
            else
                update_prompt(kill);
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Kills that came too late (the call had finished) are made up for.
        for (int extra = 0; kills_ < kills_wanted && extra < 1000; ++extra) {
            update_prompt(true);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_EQ(kills_, kills_wanted);
        // One more write into every folder leaves no leftover anywhere.
        for (const std::size_t index : prompt_items_) write_prompt(index, false);
        rename_project(false);
        check_library();
        EXPECT_EQ(temporaries_in(root_), std::vector<std::string>{});
        std::printf(
            "crash run: %d calls (%d prompt updates, %d project renames), %d kills landed of %d "
            "tried, %d records checked, %d temporary files left by kills, %d scans checked, "
            "nothing lost\n",
            calls_, prompt_calls_, rename_calls_, kills_, kill_attempts_, records_checked_,
            leftovers_seen_, scans_);
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    // Text of random length with quotes, escapes, line feeds and characters of every width.
    std::string random_prompt() {
        static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "ä", "€", "漢", "😀"};
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, 1500)(random_);
        for (int i = 0; i < length; ++i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, 9)(random_)];
        return text;
    }

    Outcome call(const std::string& command, const std::string& args, bool kill) {
        // The delay is drawn before the start so that a replay draws the same numbers.
        const auto delay = std::chrono::duration<double>(uniform() * typical_seconds_ * 1.1);
        const auto started = Clock::now();
        if (kill) ++kill_attempts_;
        const Outcome outcome =
            run_tool(work_.path(), command, args, kill ? std::optional(delay) : std::nullopt);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ++calls_;
        if (outcome.killed) ++kills_;
        if (!kill) typical_seconds_ = 0.8 * typical_seconds_ + 0.2 * seconds;
        return outcome;
    }

    void update_prompt(bool kill) {
        const std::size_t index = prompt_items_[std::uniform_int_distribution<std::size_t>(
            0, prompt_items_.size() - 1)(random_)];
        write_prompt(index, kill);
    }

    void write_prompt(std::size_t index, bool kill) {
        Item& item = items_[index];
        auto meta = parse_meta(item.record);
        ASSERT_TRUE(meta) << item.record;
        meta->short_prompt = random_prompt();
        const std::string next = meta_text(*meta);
        const nlohmann::json args = {
            {"itemType", item.category.filename() == "Characters" ? "personen" : "orte"},
            {"itemName", item.names[item.current]},
            {"shortPrompt", meta->short_prompt}};
        ++prompt_calls_;
        settle(item, call("update_prompt", args.dump(), kill), next, item.current);
    }

    void rename_project(bool kill) {
        Item& project = items_[static_cast<std::size_t>(project_)];
        const std::size_t target = 1 - project.current;
        const bool linked = rename_calls_ % 2 == 0;
        auto personen =
            linked ? std::vector<std::string>{"Vicki", "Zoë"} : std::vector<std::string>{};
        auto orte = linked ? std::vector<std::string>{"Harbour"} : std::vector<std::string>{};
        const std::string next = meta_text(Meta{project.names[target], "", personen, orte});
        const nlohmann::json args = {{"oldName", project.names[project.current]},
                                     {"name", project.names[target]},
                                     {"personen", personen},
                                     {"orte", orte}};
        ++rename_calls_;
        settle(project, call("update_project", args.dump(), kill), next, target);
    }

    // Checks what one call left and takes it as the item's state.
    void settle(Item& item, const Outcome& outcome, const std::string& next, std::size_t target) {
        if (!outcome.killed) {
            ASSERT_TRUE(outcome.ok) << outcome.err;
            item.current = target;
            item.record = next;
            ASSERT_EQ(contents(item.folder() / "_meta.json"), next);
            ++records_checked_;
            // The write removed whatever a killed call had left in the folder.
            EXPECT_EQ(temporaries_in(item.folder()), std::vector<std::string>{});
            return;
        }
        // Killed: the folder is under exactly one of its names.
        std::vector<std::size_t> present;
        for (std::size_t n = 0; n < item.names.size(); ++n)
            if (fs::exists(item.category / item.names[n])) present.push_back(n);
        ASSERT_EQ(present.size(), 1u) << "project folder lost or doubled: " << item.names[0];
        const std::size_t now = present[0];
        const std::string found = contents(item.category / item.names[now] / "_meta.json");
        // The old record, or the new one once the folder has its new name.
        const bool old_record = found == item.record;
        ASSERT_TRUE(old_record || (found == next && now == target))
            << "torn or foreign record in " << item.names[now] << ":\n"
            << found;
        item.current = now;
        item.record = found;
        leftovers_seen_ += static_cast<int>(temporaries_in(item.folder()).size());
        check_library();
    }

    // Every record, every picture, and the scan, as the page would see them.
    void check_library() {
        std::map<std::string, std::string> expected_names;  // category -> sorted names
        std::set<std::string> expected_pictures;
        for (const Item& item : items_) {
            for (std::size_t n = 0; n < item.names.size(); ++n)
                ASSERT_EQ(fs::exists(item.category / item.names[n]), n == item.current)
                    << item.names[n];
            const std::string record = contents(item.folder() / "_meta.json");
            ASSERT_EQ(record, item.record) << item.folder();
            const auto meta = parse_meta(record);
            ASSERT_TRUE(meta) << record;
            ++records_checked_;
            ASSERT_EQ(files_of(item.folder()), item.files) << "pictures lost in " << item.folder();
            expected_names[item.category.filename().string()] += meta->name + "\n";
            for (const auto& file : item.files)
                if (!file.first.starts_with("Videos/") && has_picture_extension(file.first))
                    expected_pictures.insert((item.folder() / file.first).string());
        }
        const Outcome scan = call("scan_structure", "{}", false);
        ASSERT_TRUE(scan.ok) << scan.err;
        ++scans_;
        const auto structure = nlohmann::json::parse(scan.out);
        std::map<std::string, std::string> names;
        std::set<std::string> pictures;
        const std::pair<const char*, const char*> categories[] = {
            {"personen", "Characters"}, {"orte", "Locations"}, {"projekte", "Projects"}};
        for (const auto& [key, folder] : categories) {
            for (const auto& item : structure.at(key)) {
                names[folder] += item.at("name").get<std::string>() + "\n";
                for (const char* list : {"angles", "shots"})
                    if (item.contains(list))
                        for (const auto& url : item.at(list)) pictures.insert(path_of(url));
                if (item.contains("heroImage") && item.at("heroImage").is_string())
                    pictures.insert(path_of(item.at("heroImage")));
            }
        }
        // The hero is the first Foundation picture; the others are only on disk.
        for (auto it = expected_pictures.begin(); it != expected_pictures.end();) {
            const bool foundation = it->find("/Foundation/") != std::string::npos;
            it =
                foundation && !pictures.contains(*it) ? expected_pictures.erase(it) : std::next(it);
        }
        for (auto& [category, list] : names) list = sorted_lines(list);
        for (auto& [category, list] : expected_names) list = sorted_lines(list);
        EXPECT_EQ(names, expected_names);
        EXPECT_EQ(pictures, expected_pictures);
    }

    static std::string path_of(const nlohmann::json& url) {
        const std::string text = url.get<std::string>();
        EXPECT_FALSE(is_temporary(text)) << text;
        return percent_decode(std::string_view(text).substr(asset_url_prefix.size()));
    }

    static std::string sorted_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        std::ranges::sort(lines);
        std::string joined;
        for (const auto& line : lines) joined += line + "\n";
        return joined;
    }

    std::uint64_t seed_;
    std::mt19937_64 random_;
    TempDir work_;
    fs::path root_ = work_.path() / "Library";
    fs::path config_ = work_.path() / "config" / "QuorivaneCharacterDashboard" / "config.json";
    ScopedEnv config_home_{"XDG_CONFIG_HOME", (work_.path() / "config").string()};
    ScopedEnv no_display_{"DISPLAY", std::nullopt};
    ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
    std::vector<Item> items_;
    std::vector<std::size_t> prompt_items_;
    int project_ = -1;
    double typical_seconds_ = 0.02;
    int calls_ = 0, prompt_calls_ = 0, rename_calls_ = 0, kills_ = 0, kill_attempts_ = 0;
    int records_checked_ = 0, leftovers_seen_ = 0, scans_ = 0;
};

TEST(CrashSafety, KilledUpdatesAndRenamesLeaveOldOrNewRecordsAndLoseNothing) {
    CrashRun run;
    run.run();
}

// Batch imports through the real quorivane-call, killed at random moments, each into a folder
// that already holds pictures, some of them under the same names with other contents. After
// every kill each picture in the folder is absent or whole and every picture that was there
// before is in its place or in the trash; the next import into the folder removes what the
// killed one left and brings in every picture.
class ImportCrashRun {
public:
    // Imports into fresh folders inside `base`; `trash_works`: whether the system can trash
    // there.
    ImportCrashRun(fs::path base, bool trash_works, std::uint64_t seed)
        : base_(std::move(base)), trash_works_(trash_works), random_(seed) {
        fs::create_directories(work_.path() / "home");
        for (int i = 0; i < sources_wanted; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%03d.png", i);
            std::string bytes(std::uniform_int_distribution<std::size_t>(1, 48 * 1024)(random_),
                              '\0');
            for (char& byte : bytes) byte = static_cast<char>(random_());
            testing::write(work_.path() / "drop" / name, bytes);
            sources_[name] = bytes;
            paths_.push_back((work_.path() / "drop" / name).string());
            // Every tenth name is taken by another picture; a few others lie there too.
            if (i % 10 == 0) old_[name] = "old " + std::string(name) + std::string(i, 'o');
            if (i % 50 == 0) old_["mine " + std::to_string(i) + ".png"] = "mine";
        }
        ::sync();  // so that the first import's flush, which is timed, does not write them
    }

    void run(int kills_to_land) {
        double typical_seconds = 0;
        int kills = 0, leftovers = 0, round = 0;
        for (; kills < kills_to_land && round < 5 * kills_to_land; ++round) {
            const fs::path folder = base_ / ("round " + std::to_string(round));
            for (const auto& [name, bytes] : old_) testing::write(folder / name, bytes);
            fs::remove_all(trash());
            const std::string args =
                nlohmann::json{{"files", paths_}, {"targetFolder", folder.string()}}.dump();
            // The first round only measures how long an import takes.
            const bool kill = round > 0;
            const auto delay = std::chrono::duration<double>(uniform() * typical_seconds * 1.1);
            const auto started = Clock::now();
            const Outcome outcome = run_tool(work_.path(), "copy_files_to_folder", args,
                                             kill ? std::optional(delay) : std::nullopt);
            // An import that ran to its end tells how long one takes.
            const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
            if (!kill) typical_seconds = seconds;
            if (kill && !outcome.killed) typical_seconds = 0.5 * typical_seconds + 0.5 * seconds;
            if (outcome.killed) {
                ++kills;
                leftovers += check(folder, false);
            }
            // The next import runs to its end: every picture given is there, nothing left over.
            const Outcome next = run_tool(work_.path(), "copy_files_to_folder", args, std::nullopt);
            ASSERT_TRUE(next.ok) << next.err;
            EXPECT_EQ(next.out, std::to_string(sources_wanted) + "\n");
            EXPECT_EQ(check(folder, true), 0) << "leftovers not removed";
            if (::testing::Test::HasFailure()) return;
            fs::remove_all(folder);
        }
        EXPECT_EQ(kills, kills_to_land);
        std::printf(
            "import crash run in %s (trash %s): %d rounds, %d kills landed, %d temporary "
            "copies left by them and removed by the next import; nothing lost or torn\n",
            base_.c_str(), trash_works_ ? "works" : "refused", round, kills, leftovers);
    }

private:
    static constexpr int sources_wanted = 300;

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    fs::path trash() const { return work_.path() / "data" / "Trash"; }

    // Checks `folder` and the trash and answers how many temporary copies lie in the folder.
    // `complete`: after an import that ran to its end.
    int check(const fs::path& folder, bool complete) {
        int leftovers = 0;
        std::multiset<std::string> trashed;
        if (fs::exists(trash() / "files"))
            for (const auto& entry : fs::directory_iterator(trash() / "files"))
                trashed.insert(contents(entry.path()));
        std::set<std::string> present;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << name;
            if (name.starts_with(".import-")) {
                ++leftovers;
                continue;
            }
            present.insert(name);
            const std::string bytes = contents(entry.path());
            if (const auto beside = name.find(" (2)"); beside != std::string::npos) {
                // Kept beside a picture that could not go to the trash: the new one, whole.
                EXPECT_FALSE(trash_works_) << name;
                const std::string original = name.substr(0, beside) + name.substr(beside + 4);
                if (!sources_.contains(original) || !old_.contains(original)) {
                    ADD_FAILURE() << "foreign picture " << name;
                    continue;
                }
                EXPECT_EQ(bytes, sources_.at(original)) << "torn copy " << name;
            } else {
                const auto old = old_.find(name);
                const auto source = sources_.find(name);
                const bool is_old = old != old_.end() && bytes == old->second;
                const bool is_new = source != sources_.end() && bytes == source->second;
                EXPECT_TRUE(is_old || is_new) << "torn or foreign picture " << name;
            }
        }
        // Nothing that was there before is lost: in its place, or in the trash.
        for (const auto& [name, bytes] : old_) {
            const bool in_place = present.contains(name) && contents(folder / name) == bytes;
            EXPECT_TRUE(in_place || trashed.contains(bytes)) << "lost " << name;
            if (!trash_works_) {
                EXPECT_TRUE(in_place) << name;
            }
        }
        // Only what was there before went to the trash, each once.
        for (const auto& bytes : trashed) {
            EXPECT_TRUE(
                std::ranges::any_of(old_, [&](const auto& old) { return old.second == bytes; }));
            EXPECT_EQ(trashed.count(bytes), 1u);
        }
        if (complete) {
            // Each picture given is there whole, under its own name or beside the old one.
            for (const auto& [name, bytes] : sources_) {
                const std::string stem = name.substr(0, name.size() - 4);
                const bool own = contents(folder / name) == bytes;
                const bool beside = contents(folder / (stem + " (2).png")) == bytes;
                EXPECT_TRUE(own || beside) << name;
            }
        }
        return leftovers;
    }

    TempDir work_;
    ScopedEnv home_{"HOME", (work_.path() / "home").string()};
    ScopedEnv data_home_{"XDG_DATA_HOME", (work_.path() / "data").string()};
    ScopedEnv no_display_{"DISPLAY", std::nullopt};
    ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
    fs::path base_;
    bool trash_works_;
    std::mt19937_64 random_;
    std::map<std::string, std::string> sources_;  // name -> bytes
    std::vector<std::string> paths_;
    std::map<std::string, std::string> old_;  // in the folder before: name -> bytes
};

TEST(CrashSafety, KilledImportsLeaveEachPictureAbsentOrWholeAndLoseNothing) {
    const std::uint64_t seed = choose_seed();
    std::printf("import crash run seed %llu (replay: QUORIVANE_CRASH_SEED=%llu)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    {
        SCOPED_TRACE("a folder whose old pictures go to the trash");
        TempDir library;
        ImportCrashRun(library.path() / "Characters" / "Vicki", true, seed).run(12);
    }
    // On a tmpfs the system refuses to trash: the old pictures stay, the new ones go beside.
    std::string pattern = "/dev/shm/qcd-crash-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::printf("no tmpfs at /dev/shm: the run with a refused trash is left out\n");
        return;
    }
    SCOPED_TRACE("a folder on a tmpfs");
    ImportCrashRun(fs::path(pattern), false, seed).run(12);
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace quorivane
