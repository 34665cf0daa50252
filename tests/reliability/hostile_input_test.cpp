// Hostile arguments for every command of the real command table: names that would leave their
// folder, NUL, huge names and lists, JSON that decodes to no text, wrong types. Each is
// answered with a plain error (or, where the value is mere data, works inside the library),
// and nothing beside the library (a sentinel tree, the working folder, the home) changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "host/bridge/dispatch.hpp"
#include "host/command_table.hpp"
#include "library/settings.hpp"
#include "library/text.hpp"
#include "unit/test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write;
using JsonValue = nlohmann::json;

// Everything under `folder` but `except`: type, bytes or link target, permission bits.
std::map<std::string, std::string> snapshot(const fs::path& folder, const fs::path& except) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (it->path() == except) {
            it.disable_recursion_pending();
            continue;
        }
        const auto status = it->symlink_status();
        std::string state = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status))
            state += "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            state += "folder";
        else
            state += "file " + testing::contents(it->path());
        tree[it->path().lexically_relative(folder).string()] = state;
    }
    return tree;
}

// A library with one item of each kind, a sentinel tree beside it that also holds the working
// folder, and a home of its own. The openers are fakes that do nothing.
struct World {
    TempDir top;
    fs::path home = top.path() / "home";
    fs::path root = top.path() / "Library";
    fs::path sentinel = top.path() / "sentinel";
    fs::path cwd = sentinel / "cwd";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv no_config_home{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv no_data_home{"XDG_DATA_HOME", std::nullopt};
    // The search index is the application's own cache, kept apart from the trees compared.
    TempDir cache;
    ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().string()};
    fs::path old_cwd = fs::current_path();

    World() {
        write(home / ".config" / "QuorivaneCharacterDashboard" / "config.json",
              settings_text(root.string()));
        write(home / "notes.txt", "home");
        for (const char* item : {"Characters/Vicki", "Locations/Docks", "Projects/Heist"})
            write(root / item / "_meta.json", R"({"name":"x"})");
        write(root / "Characters/Vicki/Shots/a.png", "png");
        write(sentinel / "x", "sentinel");
        write(sentinel / "etc" / "passwd", "sentinel");
        fs::create_directories(cwd);
        fs::create_symlink("..", cwd / "up");
        fs::current_path(cwd);
    }
    ~World() { fs::current_path(old_cwd); }
};

struct FakeOpeners {
    TempDir bin;
    ScopedEnv path{"PATH", bin.path().string()};
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bin.path() / "no-bus").string()};
    FakeOpeners() { fs::create_symlink("/bin/true", bin.path() / "xdg-open"); }
};

enum class Kind {
    new_name,  // becomes a new folder of the library
    old_name,  // addresses an existing folder of the library
    text,      // stored or passed on as data
    texts,     // a list stored as data
    path,      // a full path to open or write to
    paths,     // full paths of files to copy
    url,       // an asset URL to turn into a path
    flag,      // a switch, true or false
    count,     // a whole number within a range
};

struct Key {
    const char* name;
    Kind kind;
    JsonValue valid;
    bool optional = false;  // may be left out
};

struct CommandKeys {
    const char* command;
    std::vector<Key> keys;
};

const std::string long_name(10 * 1024, 'n');

const std::vector<CommandKeys> commands = {
    {"get_root_folder", {}},
    {"check_root_folder", {}},
    {"select_root_folder", {{"title", Kind::text, "Choose the library folder", true}}},
    {"scan_structure", {}},
    {"create_person", {{"name", Kind::new_name, "Ann"}, {"shortPrompt", Kind::text, "p"}}},
    {"create_location", {{"name", Kind::new_name, "Pier"}, {"shortPrompt", Kind::text, "p"}}},
    {"create_project",
     {{"name", Kind::new_name, "Job"},
      {"personen", Kind::texts, {"Vicki"}},
      {"orte", Kind::texts, {"Docks"}}}},
    {"update_prompt",
     {{"itemType", Kind::text, "personen"},
      {"itemName", Kind::old_name, "Vicki"},
      {"shortPrompt", Kind::text, "p"}}},
    {"update_project",
     {{"oldName", Kind::old_name, "Heist"},
      {"name", Kind::new_name, "Heist 2"},
      {"personen", Kind::texts, JsonValue::array()},
      {"orte", Kind::texts, JsonValue::array()}}},
    // With the project's folder given, the old name is the record's and only compared.
    {"update_project",
     {{"oldName", Kind::text, "Heist"},
      {"name", Kind::new_name, "Heist 2"},
      {"personen", Kind::texts, JsonValue::array()},
      {"orte", Kind::texts, JsonValue::array()},
      {"folder", Kind::old_name, "Heist", true}}},
    {"copy_files_to_folder",
     {{"files", Kind::paths, JsonValue::array()},
      {"targetFolder", Kind::path, "<root>/Characters/Vicki/Shots"},
      {"report", Kind::flag, true, true}}},
    {"open_folder", {{"path", Kind::path, "<root>/Characters/Vicki"}}},
    {"reveal_in_finder", {{"path", Kind::path, "<root>/Characters/Vicki/Shots/a.png"}}},
    {"open_file", {{"path", Kind::path, "<root>/Characters/Vicki/Shots/a.png"}}},
    {"open_profile",
     {{"path", Kind::path, "<root>/Characters/Vicki/Foundation/_profile.txt"},
      {"name", Kind::text, "Vicki"}}},
    {"get_file_path", {{"assetUrl", Kind::url, "asset://localhost/%2Fx"}}},
    {"read_image_info", {{"path", Kind::path, "<root>/Characters/Vicki/Shots/a.png"}}},
    {"scan_item", {{"category", Kind::text, "personen"}, {"name", Kind::text, "Vicki"}}},
    {"search_library", {{"query", Kind::text, "Vicki"}}},
    {"export_training_set",
     {{"category", Kind::text, "personen"},
      {"name", Kind::old_name, "Vicki"},
      {"targetFolder", Kind::path, "<root>/Training"},
      {"trigger", Kind::text, "vicki"},
      {"repeats", Kind::count, 10},
      {"captionSource", Kind::text, "picture"}}},
    {"pick_folder",
     {{"title", Kind::text, "Export to"}, {"folder", Kind::text, "<root>/Training", true}}},
};

// A hostile value, and a piece of the error it must get ("": any; nullptr: it may work, as
// data).
struct Hostile {
    JsonValue value;
    const char* error;
};

std::vector<Hostile> hostile_values(Kind kind) {
    const char* slash = "must not contain \"/\"";
    const char* dots = "must not be \".\" or \"..\"";
    const char* nul = "NUL";
    const char* too_long = "File name too long";
    const char* relative = "The path must be absolute";
    std::vector<Hostile> values;
    switch (kind) {
        case Kind::new_name:
        case Kind::old_name: {
            const bool is_new = kind == Kind::new_name;
            values = {{"../x", slash},
                      {"../../sentinel", slash},
                      {"a/b", slash},
                      {"/etc", slash},
                      {"Vicki/..", slash},
                      {".", dots},
                      {"..", dots},
                      {"", "must not be empty"},
                      {std::string("a\0b", 3), nul},
                      {std::string("..\0", 3), nul},
                      {long_name, too_long},
                      // An existing name may start so; none such exists here.
                      {".x", is_new ? "must not begin with \".\"" : "No such file"},
                      {"_x", is_new ? "must not begin with \"_\"" : "No such file"}};
            break;
        }
        case Kind::text:
            values = {{"../x", nullptr},
                      {"/etc", nullptr},
                      {std::string("a\0b", 3), nullptr},
                      {long_name, nullptr},
                      {"", nullptr}};
            break;
        case Kind::texts:
            values = {
                {JsonValue::array({"../x", "/etc", "", std::string("\0", 1), long_name}), nullptr},
                {JsonValue(std::vector<std::string>(100000, "Vicki")), nullptr}};
            break;
        case Kind::path:
            // reveal_in_finder answers "File does not exist" for the last two; any error will do.
            values = {{"../x", relative},   {"up/x", relative},
                      {"a/b", relative},    {"x", relative},
                      {".", relative},      {"..", relative},
                      {"", relative},       {std::string("/a\0b", 4), ""},
                      {"/" + long_name, ""}};
            break;
        case Kind::paths:
            values = {{JsonValue::array({"../x", "up/etc/passwd", "", std::string("/x\0", 3), "/",
                                         ".", "/" + long_name}),
                       nullptr},
                      {JsonValue(std::vector<std::string>(100000, "/no/such/file")), nullptr}};
            break;
        case Kind::flag:
            break;  // a boolean carries nothing hostile
        case Kind::count: {
            const char* range = "between 1 and 1000";
            values = {{0, range},
                      {-1, range},
                      {1001, range},
                      {std::numeric_limits<std::int64_t>::min(), range},
                      {std::numeric_limits<std::uint64_t>::max(), range}};
            break;
        }
        case Kind::url:
            values = {{"asset://localhost/%FF", "not valid UTF-8"},
                      {"asset://localhost/%ED%B2%80", "not valid UTF-8"},
                      {"asset://localhost/..%2F..%2Fetc%00", nullptr},
                      {std::string("a\0b", 3), nullptr},
                      {long_name, nullptr}};
            break;
    }
    return values;
}

// Values of the wrong JSON type for a key.
std::vector<JsonValue> wrong_types(Kind kind) {
    const bool list = kind == Kind::texts || kind == Kind::paths;
    std::vector<JsonValue> values = {nullptr, kind == Kind::count ? JsonValue("7") : JsonValue(7),
                                     -0.5, JsonValue::object({{"a", "b"}})};
    values.push_back(kind == Kind::flag ? JsonValue("true") : JsonValue(true));
    if (list) {
        for (JsonValue v :
             {JsonValue("Vicki"), JsonValue::array({1}), JsonValue::array({nullptr}),
              JsonValue::array({JsonValue::array({"a"})}), JsonValue::array({JsonValue::object()})})
            values.push_back(v);
        // A huge list with one element of the wrong type at its very end.
        JsonValue huge = std::vector<std::string>(100000, "Vicki");
        huge.push_back(false);
        values.push_back(huge);
    } else {
        values.push_back(JsonValue::array({"Vicki"}));
    }
    return values;
}

struct Case {
    std::string command;
    std::string args;   // JSON text
    const char* error;  // a piece of the error it must get; nullptr: it may work
    std::string what;
};

std::string replace_root(std::string text, const fs::path& root) {
    const std::string marker = "<root>";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker))
        text.replace(at, marker.size(), root.string());
    return text;
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const auto& [command, keys] : commands) {
        JsonValue valid = JsonValue::object();
        for (const Key& key : keys) valid[key.name] = key.valid;
        // Bytes that are no JSON text of an argument object.
        const std::pair<const char*, std::string> broken[] = {
            {"lone low surrogate", R"({"k":"\udc80"})"},
            {"lone high surrogate", R"({"k":"a\ud800b"})"},
            {"raw byte 0xFF", "{\"k\":\"\xFF\"}"},
            {"raw NUL in a string", std::string("{\"k\":\"a\0b\"}", 11)},
            {"cut short", R"({"k":"Ann)"},
        };
        for (const auto& [what, text] : broken) {
            std::string args = text;
            if (!keys.empty()) {
                // The bad string sits where the first key's value goes.
                args.replace(2, 1, keys.front().name);
            }
            cases.push_back({command, args, "not JSON", what});
        }
        // Without an object every key is missing: refused when one is required.
        const bool all_optional = std::ranges::all_of(keys, [](const Key& key) { return key.optional; });
        for (const JsonValue& args :
             {JsonValue::array(), JsonValue("Ann"), JsonValue(5), JsonValue(nullptr)})
            cases.push_back({command, args.dump(), all_optional ? nullptr : "missing",
                             "argument object " + args.dump()});
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const Key& key = keys[k];
            JsonValue without = valid;
            without.erase(key.name);
            cases.push_back({command, without.dump(), key.optional ? nullptr : "missing",
                             std::string(key.name) + " missing"});
            for (const JsonValue& value : wrong_types(key.kind)) {
                JsonValue args = valid;
                args[key.name] = value;
                cases.push_back({command, args.dump(), "expected",
                                 std::string(key.name) + " = " + value.dump().substr(0, 60)});
            }
            for (const auto& [value, error] : hostile_values(key.kind)) {
                JsonValue args = valid;
                args[key.name] = value;
                cases.push_back({command, args.dump(), error,
                                 std::string(key.name) + " = " + value.dump().substr(0, 60)});
            }
        }
        // Commands without arguments take any argument object, however big.
        if (keys.empty())
            cases.push_back(
                {command, JsonValue{{"name", "../x"}, {"list", std::vector<int>(100000, 1)}}.dump(),
                 nullptr, "ignored hostile keys"});
    }
    return cases;
}

TEST(HostileInput, EveryCommandOfTheTableHasCases) {
    std::set<std::string_view> covered;
    for (const auto& entry : commands) covered.insert(entry.command);
    for (const Command& command : command_table())
        EXPECT_TRUE(covered.contains(command.name)) << command.name << " has no hostile cases";
}

TEST(HostileInput, IsRefusedWithAPlainErrorAndNothingBesideTheLibraryChanges) {
    // As in quorivane-call: search_library brings the index up to date itself.
    const HostServices app{
        .pick_folder = [](std::string_view, const fs::path&) { return std::optional<fs::path>(); },
        .library_scanned = {},
        .search = {},
        .send_event = {}};
    const FakeOpeners openers;
    int tried = 0, refused = 0;
    // A world serves until a call changes its library.
    std::optional<World> world;
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.command + ": " + c.what);
        if (!world) world.emplace();
        const auto outside = snapshot(world->top.path(), world->root);
        const auto library = snapshot(world->root, {});
        const Command* command = find_command(command_table(), c.command);
        ASSERT_NE(command, nullptr);
        const Reply reply = run_call(*command, replace_root(c.args, world->root), app);
        ++tried;
        if (c.error != nullptr) {
            EXPECT_FALSE(reply.ok) << "succeeded: " << reply.text.substr(0, 200);
            EXPECT_NE(reply.text.find(c.error), std::string::npos) << reply.text.substr(0, 300);
        }
        if (!reply.ok) {
            ++refused;
            // A plain sentence, not an exception's name or the whole hostile value.
            EXPECT_TRUE(is_valid_utf8(reply.text)) << reply.text;
            EXPECT_LT(reply.text.size(), 200u) << reply.text.substr(0, 300);
            EXPECT_EQ(reply.text.find("exception"), std::string::npos) << reply.text;
            EXPECT_EQ(snapshot(world->root, {}), library) << "a refused call changed the library";
        }
        EXPECT_EQ(snapshot(world->top.path(), world->root), outside)
            << "changed something beside the library";
        if (snapshot(world->root, {}) != library) world.reset();
    }
    std::printf("hostile inputs: %d tried, %d refused, the rest worked as data in the library\n",
                tried, refused);
}

// The saved root folder is outside input too (a settings file edited by hand): whatever it
// holds, the check answers plainly and makes nothing.
TEST(HostileInput, CheckRootFolderAnswersAnySavedRootPlainly) {
    World world;
    const fs::path settings =
        world.home / ".config" / "QuorivaneCharacterDashboard" / "config.json";
    const struct {
        std::string root;
        bool exists;
    } cases[] = {
        {std::string("/a\0b", 4), false},
        {world.root.string() + std::string("\0/x", 3), false},  // an existing folder before the NUL
        {"/" + long_name, false},
        {"/no/such/folder\n", false},
        {(world.root / "Characters" / "Vicki" / "Shots" / "a.png").string(), false},
        {(world.sentinel / "cwd" / "up" / "cwd").string(), true},
    };
    const auto before = snapshot(world.top.path(), {});
    for (const auto& c : cases) {
        SCOPED_TRACE(JsonValue(c.root).dump().substr(0, 80));
        write(settings, JsonValue{{"rootFolder", c.root}}.dump());
        const Reply reply = run_call(*find_command(command_table(), "check_root_folder"), "{}", {});
        ASSERT_TRUE(reply.ok) << reply.text.substr(0, 200);
        EXPECT_EQ(JsonValue::parse(reply.text),
                  (JsonValue{{"rootFolder", c.root}, {"exists", c.exists}}));
    }
    write(settings, settings_text(world.root.string()));
    EXPECT_EQ(snapshot(world.top.path(), {}), before);
}

}  // namespace
}  // namespace quorivane
