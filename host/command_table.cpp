#include "host/command_table.hpp"

#include <algorithm>

#include "library/settings.hpp"

namespace quorivane {
namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view problem) {
    return "Invalid argument \"" + std::string(key) + "\" for command \"" + std::string(command) +
           "\": " + std::string(problem);
}

const nlohmann::json* find_key(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

const Command commands[] = {
    make_command("get_root_folder", {},
                 [] { return Answer(to_json(nullable(get_root_folder()))); }),
    make_command("select_root_folder", {},
                 [](const AppAccess& app) {
                     return Answer(to_json(nullable(select_root_folder(app.pick_folder))));
                 }),
};

}  // namespace

CommandTable command_table() { return commands; }

const Command* find_command(CommandTable table, std::string_view name) {
    const auto found = std::ranges::find(table, name, &Command::name);
    return found == table.end() ? nullptr : &*found;
}

std::string not_found_error(std::string_view name) {
    return "Unknown command \"" + std::string(name) + "\"";
}

Json to_json(const Value& value) {
    return {value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Value nullable(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(nullptr);
}

std::expected<std::string, std::string> decode_arg(std::type_identity<std::string>,
                                                   const nlohmann::json& args,
                                                   std::string_view command, std::string_view key) {
    const auto* value = find_key(args, key);
    if (value == nullptr) return std::unexpected(argument_error(command, key, "missing"));
    if (!value->is_string())
        return std::unexpected(argument_error(command, key, "expected a string"));
    return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> decode_arg(
    std::type_identity<std::vector<std::string>>, const nlohmann::json& args,
    std::string_view command, std::string_view key) {
    const auto* value = find_key(args, key);
    if (value == nullptr) return std::unexpected(argument_error(command, key, "missing"));
    const auto not_a_list = [&] {
        return std::unexpected(argument_error(command, key, "expected a list of strings"));
    };
    if (!value->is_array()) return not_a_list();
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) return not_a_list();
        list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace quorivane
