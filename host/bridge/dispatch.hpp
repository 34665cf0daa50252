#pragma once
// The one handler behind the page's bridge object: it matches the command name, then runs
// the whole call (argument decoding, body, answer) as one task on the worker pool. Answers
// go back in the order in which the tasks finish.
#include <functional>
#include <string>
#include <string_view>

#include "host/command_table.hpp"

namespace quorivane {

// The settled call: ok with compact JSON, or failed with the plain error text.
struct Reply {
    bool ok;
    std::string text;
};

using Responder = std::function<void(Reply)>;
using Spawn = std::function<void(std::function<void()>)>;

// Runs one call given its name and its argument object as JSON text. Answers false at once,
// running nothing, when the name is not in the table. The responder is called exactly once,
// on the worker thread that ran the call.
bool handle_call(CommandTable table, std::string_view name, std::string args_json,
                 const HostServices& host, const Spawn& spawn, Responder respond);

// The whole call, synchronously on the calling thread; for the command-line tool and tests.
Reply run_call(const Command& command, std::string_view args_json, const HostServices& host);

}  // namespace quorivane
