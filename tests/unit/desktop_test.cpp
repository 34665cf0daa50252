// Handing folders and files to the system, with fake opener programs first in PATH that record
// how they were called, real folders, real child processes and, for the file manager, a real
// session bus of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/hand_offs.hpp"
#include "desktop/launcher.hpp"
#include "desktop/openers.hpp"
#include "host/bridge/dispatch.hpp"
#include "library/asset_url.hpp"
#include "library/scan.hpp"
#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;
using testing::contents;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write;
using Lines = std::vector<std::string>;

// A process as one row of /proc shows it. The state is the single letter from its stat file: Z
// marks a child that has ended but has not been waited for, so it still counts as left over.
struct Child {
    pid_t pid;
    char state;
};

// The live and unreaped children of this process, as /proc lists them.
std::vector<Child> children() {
    // The result is a snapshot of direct children. A grandchild, such as a sleep started by a
    // shell, has another parent and does not appear.
    std::vector<Child> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; a name with a character other
        // than a digit is not a process.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = contents(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        // A process can vanish between the listing and the read. Text without a closing
        // parenthesis has no fields to parse, so the entry is passed over.
        if (close == std::string::npos) continue;
        // Searching from the right copes with names that hold a parenthesis themselves: "812 (a)
        // b) Z 400 ..." leaves " Z 400 ...", from which the extraction skips the space and reads
        // state Z and parent 400.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) found.push_back({std::stoi(name), state});
    }
    return found;
}

// Started programs run on their own; once every child of this process (but `except`) has
// ended and been collected, everything they were going to record is recorded.
std::vector<Child> wait_for_children_to_end(pid_t except = 0) {
    // An empty result means success; otherwise it holds the children seen in the last round, so
    // that a test can name them. The sleeps add up to about 20 seconds (2000 rounds of 10 ms)
    // before it gives up.
    std::vector<Child> left;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        left = children();
        // The excluded process is one that is meant to keep running, such as the test's own bus
        // daemon, which would otherwise use up the whole wait. The default 0 matches no child.
        std::erase_if(left, [&](const Child& c) { return c.pid == except; });
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return left;
}

// An empty line in the middle is kept, so an empty argument shows up as an empty string, while the
// newline at the end of the text adds no extra entry. An argument holding a newline would come
// back as two.
Lines lines_of(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "xdg-open" and "open" as the only programs in PATH, each appending its name and arguments
// to one record, one per line, then ending as OPENER_END says: unset, with status 0; a number,
// with that status; "signal", killed. No session bus, so revealing falls back to a program too.
struct FakeOpeners {
    // Declared first because record, path and bus are built from it, and members are initialised
    // in the order of declaration.
    TempDir bin;
    // A folder with no programs in it, for tests that need PATH to lead nowhere.
    TempDir empty;
    fs::path record = bin.path() / "calls";
    ScopedEnv path{"PATH", bin.path().string()};
    // Nothing listens at this path, so a connection attempt fails at once instead of reaching the
    // session bus of the user who runs the tests.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bin.path() / "no-bus").string()};

    FakeOpeners() {
        for (const char* program : {"xdg-open", "open"}) {
            const fs::path script = bin.path() / program;
            write(script, "#!/bin/sh\n{ echo \"${0##*/}\"; printf '%s\\n' \"$@\"; } >> '" +
                              record.string() +
                              "'\ncase \"$OPENER_END\" in\n  '') ;;\n  signal) kill -KILL $$ ;;\n"
                              "  *) exit \"$OPENER_END\" ;;\nesac\n");
            // The file needs its execute bit, or starting it would fail with "Permission denied".
            fs::permissions(script, fs::perms::owner_all);
        }
    }

    // Every call made so far, once the programs have finished.
    Lines calls(pid_t except = 0) const {
        // Reading before the programs have ended could miss lines, since a launch answers without
        // waiting for its program.
        const auto left = wait_for_children_to_end(except);
        EXPECT_TRUE(left.empty()) << "children still running";
        // The record exists only after a first call; without it the answer is an empty list.
        // Reading does not empty it, so calls pile up until clear() removes the file.
        const auto text = read_file(record);
        return text ? lines_of(*text) : Lines{};
    }

    void clear() const { fs::remove(record); }
};

using Result = std::expected<void, std::string>;

// Turns both outcomes into one string, so that a single comparison covers success and the exact
// error text, and a failing test prints what came back.
std::string describe(const Result& result) { return result ? "ok" : "error: " + result.error(); }

// Launcher ------------------------------------------------------------------------------------

TEST(DesktopLauncher, PassesArgumentsToTheProgramExactlyWithoutAShell) {
    FakeOpeners fakes;
    // Each entry would change on its way through a shell: $HOME and * would be expanded, the
    // quotes dropped, "a;b" cut into two commands and the empty argument lost. "-t" must stay
    // plain data as well.
    const Lines arguments = {"/Art/Zoë & Co", "$HOME", "'quoted' \"too\"", "*", "-t", "", "a;b"};
    EXPECT_EQ(describe(launch("xdg-open", arguments)), "ok");
    Lines expected = {"xdg-open"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(fakes.calls(), expected);
}

TEST(DesktopLauncher, FailsWithTheSystemErrorTextWhenTheProgramCannotStart) {
    FakeOpeners fakes;
    // Written without the execute bit, so the lookup in PATH finds the file but starting it is
    // refused.
    write(fakes.bin.path() / "not-executable", "#!/bin/sh\n");
    struct Case {
        const char* program;
        Lines arguments;
        const char* expected;
    };
    // The explicit length 4 keeps the NUL inside the third argument. Passed on as a C string it
    // would end there and the opener would receive "/a", so the launch has to fail with error 22
    // instead of starting the program.
    const Case cases[] = {
        {"no-such-opener", {}, "error: No such file or directory (os error 2)"},
        {"not-executable", {}, "error: Permission denied (os error 13)"},
        {"xdg-open", {std::string("/a\0b", 4)}, "error: Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(describe(launch(c.program, c.arguments)), c.expected);
    }
    // Shows that the argument with the NUL did not reach the opener in a shortened form, although
    // xdg-open itself could have been started.
    EXPECT_EQ(fakes.calls(), Lines{});
}

TEST(DesktopLauncher, TellsHowTheProgramEndedWithoutWaitingForIt) {
    TempDir dir;
    // The file whose appearance lets the waiting program end. This test keeps the real PATH,
    // because the commands need the system's sh and sleep.
    const fs::path go = dir.path() / "go";
    // Each program waits until the test lets it end: the launch has answered long before.
    const std::string wait_for_go = "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; ";
    struct Case {
        const char* end;
        bool ended_well;
    };
    // Only exit status 0 counts as ending well; another status or death by a signal does not.
    const Case cases[] = {
        {"exit 0", true},         {"exit 1", false},        {"exit 255", false},
        {"kill -TERM $$", false}, {"kill -KILL $$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // Left over from the previous round, the file would let the next program end at once and
        // make the check for an early answer meaningless.
        fs::remove(go);
        // The test thread blocks on the future without running a main loop, so the callback has to
        // arrive from another thread; the promise carries the answer across. It is captured by
        // reference and must therefore outlive the callback.
        std::promise<bool> told;
        std::future<bool> ending = told.get_future();
        const Lines arguments = {"-c", wait_for_go + c.end};
        ASSERT_EQ(describe(launch("sh", arguments,
                                  [&told](bool ended_well) { told.set_value(ended_well); })),
                  "ok");
        // This does not depend on timing: the file is still missing, so the program cannot have
        // ended and there is nothing to tell yet.
        EXPECT_EQ(ending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "told before the program could end";
        write(go, "");
        // The 60 seconds are only an upper limit for a slow machine; the wait returns as soon as
        // the callback has run.
        ASSERT_EQ(ending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(ending.get(), c.ended_well);
    }
    // The last program must be collected as well, even though its ending has already been told.
    EXPECT_EQ(wait_for_children_to_end().size(), 0u);
}

TEST(DesktopLauncher, CollectsFinishedChildrenSoNoZombiesRemain) {
    // Launched without a callback, so collecting must not depend on someone asking how the program
    // ended. A child that was not waited for would stay in /proc in state Z and be reported below.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(describe(launch("true", {})), "ok");
    for (const Child& child : wait_for_children_to_end())
        ADD_FAILURE() << "child " << child.pid << " left in state " << child.state;
}

// Openers -------------------------------------------------------------------------------------

TEST(DesktopOpeners, EachPlatformsFormReachesItsProgram) {
    FakeOpeners fakes;
    // The path is not created on disk: choosing and starting an opener works on the text alone,
    // and checks for existence belong to the hand-off commands tested further down.
    const std::string path = "/Art/Library/Characters/Zoë/Foundation/_profile.txt";
    struct Case {
        Platform platform;
        OpenAction action;
        Lines expected;
    };
    // The platform is a parameter, so the macOS forms can be checked on another system; the fake
    // "open" stands in PATH for them.
    const Case cases[] = {
        {Platform::MacOS, OpenAction::ShowFolder, {"open", path}},
        {Platform::MacOS, OpenAction::RevealFile, {"open", "-R", path}},
        {Platform::MacOS, OpenAction::OpenTextFile, {"open", "-t", path}},
        {Platform::MacOS, OpenAction::OpenFile, {"open", path}},
        {Platform::Linux, OpenAction::ShowFolder, {"xdg-open", path}},
        // No file manager on the bus: its folder instead.
        {Platform::Linux, OpenAction::RevealFile, {"xdg-open", fs::path(path).parent_path()}},
        {Platform::Linux, OpenAction::OpenTextFile, {"xdg-open", path}},
        {Platform::Linux, OpenAction::OpenFile, {"xdg-open", path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.front() + " " + std::to_string(static_cast<int>(c.action)));
        EXPECT_EQ(describe(open_with_system(c.platform, c.action, path)), "ok");
        EXPECT_EQ(fakes.calls(), c.expected);
        // Without this the next case would also see the lines of this one.
        fakes.clear();
    }
}

TEST(DesktopOpeners, LinuxRevealAsksForTheFilesUriAndFallsBackToItsFolder) {
    struct Case {
        const char* path;
        const char* uri;
        const char* folder;
    };
    // The URI escapes the UTF-8 bytes that may not stand as they are: space becomes %20, # becomes
    // %23, % becomes %25, ? becomes %3F and ë becomes %C3%AB, while slashes stay. The fallback
    // folder is plain text without escapes. A trailing slash is dropped first, so "/Art/Shots/"
    // falls back to "/Art" and not to itself, and "/" serves as its own parent.
    const Case cases[] = {
        {"/Art/Vicki #1/portrait 1.png", "file:///Art/Vicki%20%231/portrait%201.png",
         "/Art/Vicki #1"},
        {"/Art/Zoë/100%?.png", "file:///Art/Zo%C3%AB/100%25%3F.png", "/Art/Zoë"},
        {"/Art/Shots/", "file:///Art/Shots", "/Art"},
        {"/top.png", "file:///top.png", "/"},
        {"/", "file:///", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Only the description of what to do is compared; nothing is started and no bus is asked,
        // so this test needs no fakes.
        EXPECT_EQ(opener_for(Platform::Linux, OpenAction::RevealFile, c.path),
                  Opener(FileManagerReveal{c.uri, {"xdg-open", {c.folder}}}));
    }
}

// A session bus of the test's own: a real dbus-daemon on a private socket.
class SessionBus {
public:
    SessionBus() {
        // The daemon picks a socket name inside the temporary folder itself, which is why the
        // address has to be read back from its output. The policy lets clients send, receive and
        // own names freely, as the fake file manager needs.
        write(config_, "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                           "<allow own=\"*\"/></policy>"
                           "</busconfig>");
        const std::string config_arg = "--config-file=" + config_.string();
        // With --nofork the daemon stays the direct child started here, so the destructor can kill
        // and collect it and pid() names the right process. The address goes to descriptor 1, the
        // pipe read below.
        daemon_ = g_subprocess_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            nullptr, "dbus-daemon", "--nofork", "--print-address=1", config_arg.c_str(), nullptr);
        // The daemon could not be started, for example because it is not installed. The address
        // stays empty, and the test takes that as its cue to skip.
        if (daemon_ == nullptr) return;
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        // Blocks until the daemon has printed its address. If it ends without printing, the read
        // gives null and the address stays empty.
        if (char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr)) {
            address_ = line;
            g_free(line);
        }
        g_object_unref(out);
    }
    ~SessionBus() {
        if (daemon_ == nullptr) return;
        // Waiting after the kill collects the process, so it does not remain as a zombie for later
        // tests that count children. The members go after this body, so the folder with the socket
        // outlives the daemon.
        g_subprocess_force_exit(daemon_);
        g_subprocess_wait(daemon_, nullptr, nullptr);
        g_object_unref(daemon_);
    }
    const std::string& address() const { return address_; }
    pid_t pid() const {
        // The identifier is null once the process has ended. The 0 returned then excludes no child
        // when it is passed to calls().
        const char* id = daemon_ != nullptr ? g_subprocess_get_identifier(daemon_) : nullptr;
        return id != nullptr ? std::stoi(id) : 0;
    }

private:
    TempDir dir_;
    fs::path config_ = dir_.path() / "bus.conf";
    GSubprocess* daemon_ = nullptr;
    std::string address_;
};

// The file manager's side of ShowItems, on its own thread and main loop. Answers every call
// and hands over the arguments of the first.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        // Taken before the thread starts, so the future is in place before a call can fulfil the
        // promise.
        shown = first_call_.get_future();
        // Lives on the constructor's stack and is lent to the thread by reference; that works
        // because the constructor blocks until serve() has set it. The same wait guarantees that
        // loop_ is set before the destructor can use it.
        std::promise<bool> ready;
        thread_ = std::thread([this, address, &ready] { serve(address, ready); });
        serving = ready.get_future().get();
    }
    ~FakeFileManager() {
        // Quitting makes serve() leave its loop and release the connection. The loop is released
        // only after the join, when the thread can no longer touch it. If connecting failed, the
        // thread has already returned and the join is immediate.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
    }
    // False when the connection or the request for the bus name failed; no call can be expected
    // then.
    bool serving = false;
    // The uris and the startup id of the first ShowItems call.
    std::future<Lines> shown;

private:
    void serve(const std::string& address, std::promise<bool>& ready) {
        // A context of its own keeps the calls off the main context. It must be the thread's
        // default before the object is registered, because GIO delivers method calls to the
        // context that was the default at that moment.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection == nullptr) {
            // Reported on this path too, or the constructor would wait forever. The loop is not
            // released here, since the destructor does that in either case.
            ready.set_value(false);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/>"
            "<arg type='s' name='startup_id' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        // C callbacks cannot capture, so the lambdas are plain functions and the object comes back
        // through the user data given at registration.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                auto* manager = static_cast<FakeFileManager*>(self);
                // A promise can be set only once and a second attempt throws, so later calls are
                // answered without being recorded. Only the serving thread touches the flag, so it
                // needs no lock.
                if (!manager->answered_) {
                    const char** uris = nullptr;
                    const char* startup_id = nullptr;
                    // This format allocates the array but borrows the strings from the message.
                    // Hence only the array is freed, after the strings have been copied into the
                    // list.
                    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
                    Lines call(uris, uris + g_strv_length(const_cast<char**>(uris)));
                    call.push_back(startup_id);
                    g_free(uris);
                    manager->first_call_.set_value(call);
                    manager->answered_ = true;
                }
                // ShowItems returns no values, so the reply is empty; without a reply the caller
                // would wait until its timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        // The object is registered before the name is requested: a client that finds the name on
        // the bus can then rely on the method being there.
        const unsigned registration =
            g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned != nullptr) g_variant_unref(owned);
        // Announced before the loop runs. A call that arrives in between waits in the context and
        // is handled once the loop starts.
        ready.set_value(owned != nullptr);
        g_main_loop_run(loop_);
        // Reached when the destructor quits the loop; the object, the connection and the context
        // are then released on the thread that made them.
        g_dbus_connection_unregister_object(connection, registration);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::promise<Lines> first_call_;
    bool answered_ = false;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// A unix socket that takes connections and never answers, like a hung bus.
struct SilentSocket {
    // The socket is closed on exec, so started programs do not inherit it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit SilentSocket(const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The structure was zeroed, so the path
        // stays terminated although copy() writes no NUL itself.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
    }
    ~SilentSocket() { ::close(fd); }
};

TEST(DesktopOpeners, LinuxRevealAsksTheFileManagerOnTheSessionBusElseOpensTheFolder) {
    SessionBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    TempDir root;
    const fs::path file = root.path() / "Vicki #1" / "portrait 1.png";
    write(file, "png");
    // The kernel completes connections to a listening socket without an accept, so a client gets
    // through and then waits in vain for the answer to its authentication.
    const SilentSocket silent(root.path() / "silent");
    FakeOpeners fakes;
    const auto reveal = [&] {
        return describe(open_with_system(Platform::Linux, OpenAction::RevealFile, file.string()));
    };

    // Three buses that cannot reveal: no socket at the address, one that never answers, and a
    // working bus on which no file manager has its name yet. Each must end in opening the folder.
    for (const std::string& address :
         {"unix:path=" + (root.path() / "none").string(),
          "unix:path=" + (root.path() / "silent").string(), bus.address()}) {
        SCOPED_TRACE(address);
        const ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", address};
        EXPECT_EQ(reveal(), "ok");
        // The bus daemon is a child of this process and keeps running, so it is left out of the
        // wait. The check also relies on the fallback having been started by the time reveal()
        // returned.
        EXPECT_EQ(fakes.calls(bus.pid()), (Lines{"xdg-open", file.parent_path()}));
        fakes.clear();
    }

    const ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    // Started only now, because the loop above needs the same bus without a file manager.
    FakeFileManager manager(bus.address());
    ASSERT_TRUE(manager.serving);
    EXPECT_EQ(reveal(), "ok");
    ASSERT_EQ(manager.shown.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The file goes out as an escaped URI and the startup id is empty.
    EXPECT_EQ(manager.shown.get(),
              (Lines{"file://" + root.path().string() + "/Vicki%20%231/portrait%201.png", ""}));
    // An answer from the file manager must suppress the fallback; otherwise the user would see two
    // windows.
    EXPECT_EQ(fakes.calls(bus.pid()), Lines{});
}

// The hand-off commands ---------------------------------------------------------------------------

std::string profile_of(const std::string& name) {
    // The expected template, spelled out in full so that a change to a single character shows. The
    // name appears twice, in the heading and in the Name line, and the entries under Appearance
    // end with a space after the colon.
    return "=== PROFILE: " + name +
           " ===\n"
           "\n"
           "Name: " +
           name +
           "\n"
           "\n"
           "Description:\n"
           "[Add a detailed description here]\n"
           "\n"
           "Appearance:\n"
           "- Hair: \n"
           "- Eyes: \n"
           "- Height: \n"
           "- Distinctive features: \n"
           "\n"
           "Personality:\n"
           "[Describe character traits]\n"
           "\n"
           "Background:\n"
           "[Backstory and important information]\n"
           "\n"
           "Relationships:\n"
           "[Connections to other characters/locations]\n"
           "\n"
           "Notes:\n"
           "[Additional important details]\n";
}

bool is_folder(const fs::path& path) {
    // stat follows links, so a link to a folder counts as one. A missing path gives false.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DesktopHandOffs : ::testing::Test {
    TempDir root;
    FakeOpeners fakes;
    // The text is appended unchanged, so a trailing slash survives; the event test below depends
    // on that.
    fs::path at(std::string_view relative) const { return root.path() / relative; }
};

TEST_F(DesktopHandOffs, OpenFolderCreatesAMissingChainAndPassesAnythingElseOn) {
    write(at("Characters/Vicki/_meta.json"), "{}");
    fs::create_symlink(at("Characters"), at("linked"));
    struct Case {
        const char* path;
        const char* expected;
        bool opened;
    };
    // The first chain does not exist and has to be made. The path through the link is passed on as
    // given, not resolved. The last case asks for a folder beneath a file, which the system
    // refuses, and nothing is opened then.
    const Case cases[] = {
        {"Characters/Zoë Ärger/Angles", "ok", true},
        {"Characters/Vicki", "ok", true},
        {"linked/Vicki", "ok", true},
        // Existing paths are not checked for being folders.
        {"Characters/Vicki/_meta.json", "ok", true},
        {"Characters/Vicki/_meta.json/Shots", "error: Not a directory (os error 20)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = at(c.path).string();
        EXPECT_EQ(describe(open_folder(path)), c.expected);
        EXPECT_EQ(fakes.calls(), (c.opened ? Lines{"xdg-open", path} : Lines{}));
        fakes.clear();
    }
    EXPECT_TRUE(is_folder(at("Characters/Zoë Ärger/Angles")));
    // Neither opening the file's path nor the failed attempt to make a folder beneath it may
    // change its content.
    EXPECT_EQ(contents(at("Characters/Vicki/_meta.json")), "{}");
}

TEST_F(DesktopHandOffs, RevealInFinderShowsWhatExistsFollowingLinks) {
    write(at("Shots/gone.png"), "png");
    // Writing and then removing leaves the folder in place with only the file missing.
    fs::remove(at("Shots/gone.png"));
    write(at("Shots/a b.png"), "png");
    fs::create_symlink(at("Shots/a b.png"), at("link.png"));
    fs::create_symlink(at("Shots/gone.png"), at("dangling.png"));
    struct Case {
        const char* path;
        const char* expected;
        Lines calls;
    };
    // Existence is judged through the link, so a dangling one counts as missing. What is shown is
    // the place of the link itself: link.png opens the root folder, not Shots where its target
    // lies. With no bus, revealing means opening the parent folder.
    const Case cases[] = {
        {"Shots/gone.png", "error: File does not exist", {}},
        {"dangling.png", "error: File does not exist", {}},
        {"Shots/a b.png", "ok", {"xdg-open", at("Shots").string()}},
        {"link.png", "ok", {"xdg-open", root.path().string()}},
        {"Shots", "ok", {"xdg-open", root.path().string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(describe(reveal_in_finder(at(c.path).string())), c.expected);
        EXPECT_EQ(fakes.calls(), c.calls);
        fakes.clear();
    }
}

TEST_F(DesktopHandOffs, OpenFileHandsWhatExistsToTheDefaultApplicationFollowingLinks) {
    const std::string clip = at("Projects/Nacht/Videos/Zoë clip 1.mp4").string();
    write(clip, "mp4");
    write(at("Projects/Nacht/Videos/gone.mp4"), "mp4");
    fs::remove(at("Projects/Nacht/Videos/gone.mp4"));
    fs::create_symlink(clip, at("link.mp4"));
    fs::create_symlink(at("Projects/Nacht/Videos/gone.mp4"), at("dangling.mp4"));
    struct Case {
        std::string path;
        const char* expected;
        bool opened;
    };
    // Existence is judged through links, yet the text handed to the opener is the one that came
    // in. The last case joins an existing path, a NUL and "x": the whole string has to be judged,
    // not the part a C call would see.
    const Case cases[] = {
        {clip, "ok", true},
        // The link itself goes to the application, as the user's file manager would pass it.
        {at("link.mp4").string(), "ok", true},
        // Anything that exists goes on unchanged; what to do with it is the opener's business.
        {at("Projects/Nacht/Videos").string(), "ok", true},
        {at("Projects/Nacht/Videos/gone.mp4").string(), "error: File does not exist", false},
        {at("dangling.mp4").string(), "error: File does not exist", false},
        // The system would see the existing clip before the NUL.
        {clip + std::string(1, '\0') + "x", "error: File does not exist", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(describe(open_file(c.path)), c.expected);
        EXPECT_EQ(fakes.calls(), (c.opened ? Lines{"xdg-open", c.path} : Lines{}));
        fakes.clear();
    }
    EXPECT_EQ(contents(clip), "mp4");
}

TEST_F(DesktopHandOffs, EveryHandOffRefusesARelativePathBeforeLookingAtIt) {
    // "." exists wherever the tests run; the others would be made beside them.
    const std::string made_here = "quorivane-relative-probe";
    // Wrapped into one signature so that the same paths can be run through each command;
    // open_profile needs a name besides the path.
    const std::function<Result(const std::string&)> hand_offs[] = {
        [](const std::string& path) { return open_folder(path); },
        [](const std::string& path) { return reveal_in_finder(path); },
        [](const std::string& path) { return open_profile(path, "Vicki"); },
        [](const std::string& path) { return open_file(path); },
    };
    for (const auto& hand_off : hand_offs) {
        // The empty string counts as relative, and "~/x" is refused too because the tilde is not
        // expanded to a home folder.
        for (const std::string& path : {std::string("."), std::string(""), made_here + "/Shots",
                                        made_here + "/_profile.txt", std::string("~/x")}) {
            SCOPED_TRACE("\"" + path + "\"");
            EXPECT_EQ(describe(hand_off(path)), "error: The path must be absolute");
        }
    }
    EXPECT_EQ(fakes.calls(), Lines{});
    // Two of the paths would have made this folder if a command had created folders before
    // checking the path.
    EXPECT_FALSE(fs::exists(made_here));
}

TEST_F(DesktopHandOffs, OpenProfileWritesTheTemplateOnceAndNeverRewritesIt) {
    // Letters of several bytes must reach the file unchanged.
    const std::string name = "Zoë Ærø 李";
    const std::string profile = at("Characters/Zoë/Foundation/_profile.txt").string();
    EXPECT_EQ(describe(open_profile(profile, name)), "ok");
    EXPECT_EQ(contents(profile), profile_of(name));
    EXPECT_EQ(fakes.calls(), (Lines{"xdg-open", profile}));

    // Stands for the user's own edits. The second call even brings another name, and still the
    // text must stay.
    write(profile, "Hair: red");
    EXPECT_EQ(describe(open_profile(profile, "Someone Else")), "ok");
    EXPECT_EQ(contents(profile), "Hair: red");
    // The record was not cleared in between, so both calls appear: an existing profile is opened
    // just like a new one.
    EXPECT_EQ(fakes.calls(), (Lines{"xdg-open", profile, "xdg-open", profile}));
}

TEST_F(DesktopHandOffs, OpenProfileLeavesWhateverIsThereAndStopsAtAFailedWrite) {
    // Three obstacles: a folder where the profile should be, a link to another file, and a file
    // where the parent folder should be. The link's target is relative and resolves beside the
    // link, to notes.txt.
    fs::create_directories(at("Locations/Harbour/Foundation/_profile.txt"));
    write(at("Locations/Pier/Foundation/notes.txt"), "mine");
    fs::create_symlink("notes.txt", at("Locations/Pier/Foundation/_profile.txt"));
    write(at("Locations/Blocked/Foundation"), "a file");
    struct Case {
        const char* path;
        const char* expected;
        bool opened;
    };
    // The first two count as already present and are opened without writing. In the third the
    // parent cannot be made because a file holds its name: error 17, unlike error 20 for a folder
    // asked for beneath a file.
    const Case cases[] = {
        {"Locations/Harbour/Foundation/_profile.txt", "ok", true},
        {"Locations/Pier/Foundation/_profile.txt", "ok", true},
        {"Locations/Blocked/Foundation/_profile.txt", "error: File exists (os error 17)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = at(c.path).string();
        EXPECT_EQ(describe(open_profile(path, "Harbour")), c.expected);
        EXPECT_EQ(fakes.calls(), (c.opened ? Lines{"xdg-open", path} : Lines{}));
        fakes.clear();
    }
    EXPECT_TRUE(is_folder(at("Locations/Harbour/Foundation/_profile.txt")));
    // Writing the template through the link would have replaced this text.
    EXPECT_EQ(contents(at("Locations/Pier/Foundation/notes.txt")), "mine");
    EXPECT_EQ(contents(at("Locations/Blocked/Foundation")), "a file");
}

TEST_F(DesktopHandOffs, NamesTheCommandWhenTheOpenerCannotBeStarted) {
    // Replaces the PATH set by the fixture, so even the fake openers cannot be found and each
    // start fails with error 2.
    ScopedEnv no_programs{"PATH", fakes.empty.path().string()};
    write(at("Shots/a.png"), "png");
    const std::string folder = at("Characters/New/Shots").string();
    const std::string profile = at("Characters/New/Foundation/_profile.txt").string();
    const std::string not_found = "No such file or directory (os error 2)";
    EXPECT_EQ(describe(open_folder(folder)), "error: Failed to open folder: " + not_found);
    EXPECT_EQ(describe(reveal_in_finder(at("Shots/a.png").string())),
              "error: Failed to reveal in Finder: " + not_found);
    EXPECT_EQ(describe(open_profile(profile, "New")),
              "error: Failed to open profile: " + not_found);
    EXPECT_EQ(describe(open_file(at("Shots/a.png").string())),
              "error: Failed to open file: " + not_found);
    // The disk work before the start stands.
    EXPECT_TRUE(is_folder(folder));
    // The template was written before the failed start, so a later attempt finds the profile
    // ready.
    EXPECT_EQ(contents(profile), profile_of("New"));
}

// The hand-off commands as the window runs them: a program that ends badly, long after the
// command answered, is told to the page as an event from the main thread.
TEST_F(DesktopHandOffs, AnOpenerThatEndsBadlyIsToldToThePageAfterTheCommandAnswered) {
    std::vector<std::string> events;
    // Only sending events matters here, so the other services stay empty. The callback can append
    // without a lock because it runs inside the main context iteration further down, on this
    // thread.
    const HostServices app{.pick_folder = {},
                           .library_scanned = {},
                           .search = {},
                           .send_event = [&](std::string_view name, std::string json) {
                               events.push_back(std::string(name) + " " + json);
                           }};
    write(at("Shots/a clip.mp4"), "mp4");
    struct Case {
        const char* command;
        std::string path;
        const char* name;
        std::string args;
    };
    const auto path_args = [](const fs::path& path) {
        return nlohmann::json{{"path", path.string()}}.dump();
    };
    const std::string profile = at("Characters/Zoë/Foundation/_profile.txt").string();
    // The path in the event is the text the page sent, while the name is its last part: for
    // "Characters/Zoë/Shots/" the path keeps its slash and the name is "Shots".
    const Case cases[] = {
        {"open_folder", at("Characters/Zoë/Angles"), "Angles",
         path_args(at("Characters/Zoë/Angles"))},
        {"open_folder", at("Characters/Zoë/Shots/"), "Shots",
         path_args(at("Characters/Zoë/Shots/"))},
        {"reveal_in_finder", at("Shots/a clip.mp4"), "a clip.mp4",
         path_args(at("Shots/a clip.mp4"))},
        {"open_profile", profile, "_profile.txt",
         nlohmann::json{{"path", profile}, {"name", "Zoë"}}.dump()},
        {"open_file", at("Shots/a clip.mp4"), "a clip.mp4", path_args(at("Shots/a clip.mp4"))},
    };
    // Grows across the rounds and is compared as a whole, so an event that is doubled, early or
    // out of order fails the test. Five commands with two bad endings each give ten events.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Ending well first: its news, were there any, would come before the next one's.
        for (const char* end : {"0", "1", "signal"}) {
            SCOPED_TRACE(std::string(c.command) + " " + c.path + " ending " + end);
            // The started program inherits this variable, and the fake script reads from it how to
            // end.
            const ScopedEnv ending{"OPENER_END", end};
            // Runs through the command table with JSON arguments, the way a call from the page
            // does. The reply must be ok even when the program ends badly, as its end comes after
            // the answer.
            const Reply reply = run_call(*find_command(command_table(), c.command), c.args, app);
            EXPECT_TRUE(reply.ok) << reply.text;
            EXPECT_EQ(fakes.calls().size(), 2u);  // the opener ran, and has ended
            fakes.clear();
            if (std::string_view(end) != "0")
                expected.push_back(std::string("hand-off-failed {\"path\":\"") + c.path +
                                   "\",\"name\":\"" + c.name + "\"}");
            // Waits up to about 30 seconds for the event. After a good ending nothing new is
            // expected, so the loop is not entered.
            for (int attempt = 0; attempt < 3000 && events.size() < expected.size(); ++attempt) {
                // Runs whatever is ready on the default main context without blocking; the event
                // is delivered from here.
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                if (events.size() < expected.size())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(events, expected);
        }
    }
}

// Asset URL to path ---------------------------------------------------------------------------

std::string describe(const std::expected<std::string, std::string>& answer) {
    // The prefix keeps an empty path apart from an error: an empty answer reads "path: ".
    return answer ? "path: " + *answer : "error: " + answer.error();
}

TEST(DesktopFilePath, DecodesAssetUrlsAndPassesOtherTextThrough) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Decoding happens once, so %252F gives %2F and not a slash. A plus sign stays a plus, and a %
    // without two hex digits is kept as text. The prefix must match exactly, including case and
    // the slash after localhost; other text passes through undecoded. Positions in errors count
    // decoded bytes: "/Zoë/" takes 6, because ë takes two, so the broken sequence after it is at
    // byte 6.
    const Case cases[] = {
        {"asset://localhost/"
         "%2FVolumes%2FArt%2FLibrary%2FCharacters%2FVicki%2FFoundation%2Fportrait%201.png",
         "path: /Volumes/Art/Library/Characters/Vicki/Foundation/portrait 1.png"},
        {"asset://localhost/%2fa%2Bb+c", "path: /a+b+c"},
        {"asset://localhost/%2F100%", "path: /100%"},
        {"asset://localhost/%2F%4g%zz%", "path: /%4g%zz%"},
        {"asset://localhost/%252F", "path: %2F"},
        {"asset://localhost/%2FZo%C3%AB", "path: /Zoë"},
        {"asset://localhost/", "path: "},
        {"/Volumes/Art/portrait 1.png", "path: /Volumes/Art/portrait 1.png"},
        {"/Volumes/Art/portrait%201.png", "path: /Volumes/Art/portrait%201.png"},
        {"Asset://localhost/%2Fa", "path: Asset://localhost/%2Fa"},
        {"asset://localhost%2Fa", "path: asset://localhost%2Fa"},
        {"", "path: "},
        {"asset://localhost/%FF",
         "error: The path is not valid UTF-8: invalid byte sequence %FF at byte 0"},
        {"asset://localhost/%2FZo%C3%AB%2F%E2%82x",
         "error: The path is not valid UTF-8: invalid byte sequence %E2%82 at byte 6"},
        {"asset://localhost/%ED%A0%80",
         "error: The path is not valid UTF-8: invalid byte sequence %ED%A0%80 at byte 0"},
        {"asset://localhost/a%C0%AF",
         "error: The path is not valid UTF-8: invalid byte sequence %C0%AF at byte 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(get_file_path(c.text)), c.expected);
    }
}

TEST(DesktopFilePath, TurnsEveryAssetUrlTheScanMakesBackIntoItsPath) {
    TempDir root;
    // The folder name holds special characters too, so the folder part of the URL is tested along
    // with the file name.
    const fs::path folder = root.path() / "Vicki & Zoë #1 100% ?+~" / "Angles";
    std::set<std::string> made;
    // Names that look like escapes are the hard ones: "%41.png" must not come back as "A.png", nor
    // "a%2Fb.png" as a path with another slash. That works only if the scan escapes the percent
    // sign itself.
    for (const char* name : {"portrait 1.png", "a#b.png", "100%.png", "what?.png", "a+b.png",
                             "~tilde.png", "Zoë 李.png", "%41.png", "%zz%.png", "a%2Fb.png"}) {
        write(folder / name, "png");
        made.insert((folder / name).string());
    }
    std::set<std::string> found;
    for (const std::string& url : scan_images(folder.string())) {
        // Text without the prefix would pass through get_file_path unchanged, so a plain path from
        // the scan could otherwise go unnoticed.
        ASSERT_TRUE(url.starts_with(asset_url_prefix)) << url;
        const auto path = get_file_path(url);
        ASSERT_TRUE(path) << path.error();
        found.insert(*path);
    }
    // Sets make the order of the scan irrelevant, and comparing them whole catches both a file
    // that was missed and a path that was not made.
    EXPECT_EQ(found, made);
}

}  // namespace
}  // namespace quorivane
