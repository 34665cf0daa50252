#include "host/bridge/dispatch.hpp"

#include <exception>

namespace quorivane {

Reply run_call(const Command& command, std::string_view args_json, const HostServices& host) {
    // An empty body counts as an empty argument object.
    const auto args = args_json.empty()
                          ? nlohmann::json::object()
                          : nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded())
        return {false,
                "Invalid arguments for command \"" + std::string(command.name) + "\": not JSON"};
    try {
        auto answer = command.run(args, host);
        if (!answer) return {false, std::move(answer.error())};
        return {true, std::move(answer->text)};
    } catch (const std::exception& e) {
        // Bodies report failures as values; this only guards the process against a stray
        // library exception (out of memory, say).
        return {false, e.what()};
    }
}

bool handle_call(CommandTable table, std::string_view name, std::string args_json,
                 const HostServices& host, const Spawn& spawn, Responder respond) {
    const Command* command = find_command(table, name);
    if (command == nullptr) return false;
    spawn([command, args = std::move(args_json), host, respond = std::move(respond)] {
        respond(run_call(*command, args, host));
    });
    return true;
}

}  // namespace quorivane
