// quorivane-call, the real executable: one command from the shell, with the application's
// settings file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "test_support.hpp"

namespace quorivane {
namespace {
namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun call_tool(const fs::path& home, const std::string& arguments) {
    testing::TempDir scratch;
    const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
    const std::string command = "env -u DISPLAY -u XDG_CONFIG_HOME HOME='" + home.string() +
                                "' '" QUORIVANE_CALL "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::contents(out),
            testing::contents(err)};
}

TEST(CallTool, PrintsTheAnswerOrTheErrorWithItsExitStatus) {
    testing::TempDir home;
    struct Case {
        const char* arguments;
        int status;
        const char* out;
        const char* err;
    };
    const Case before[] = {
        {"get_root_folder", 0, "null\n", ""},
        {"get_root_folder '{\"ignored\":[1]}'", 0, "null\n", ""},
        {"Get_root_folder", 1, "", "Unknown command \"Get_root_folder\"\n"},
        {"get_root_folder '{'", 1, "",
         "Invalid arguments for command \"get_root_folder\": not JSON\n"},
        // No display: the folder picker cannot be shown, so nothing is chosen.
        {"select_root_folder", 0, "null\n", ""},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = call_tool(home.path(), c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    std::ofstream(home.path() / ".config" / "QuorivaneCharacterDashboard" / "config.json")
        << R"({"rootFolder":"/Art \"A\""})";
    const ToolRun after = call_tool(home.path(), "get_root_folder");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "\"/Art \\\"A\\\"\"\n");
}

}  // namespace
}  // namespace quorivane
