/*
 * Turns a call's JSON arguments into typed values and a command's result into the JSON text of its
 * answer. make_command picks a decode_arg overload by its type_identity tag; each looks its key up
 * through find_key and returns the value or a text from argument_error, which becomes the call's
 * failure. On the way back, a failed result passes its error text on unchanged, while a success is
 * written as JSON. No state is kept between calls.
 */
#include "host/command_codec.hpp"

#include <limits>

namespace quorivane {
namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view problem) {
    return "Invalid argument \"" + std::string(key) + "\" for command \"" + std::string(command) +
           "\": " + std::string(problem);
}

const nlohmann::json* find_key(const nlohmann::json& args, std::string_view key) {
    // Arguments that are not an object, such as a bare list, count as having no keys, so a
    // required one is reported as missing.
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

}  // namespace

JsonText to_json(const JsonValue& value) {
    // An indent of -1 keeps the text on one line; the default error handler would throw on invalid
    // UTF-8 instead of replacing it.
    return {value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

JsonValue nullable(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

Answer to_answer(std::expected<void, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    // The text is "null" and not empty because the page runs JSON.parse on a successful answer,
    // and an empty text would reject the call.
    return to_json(nullptr);
}

Answer to_answer(const Structure& structure) { return JsonText{to_json(structure)}; }

Answer import_answer(std::expected<ImportReport, std::string> imported, bool report) {
    if (!imported) return std::unexpected(std::move(imported.error()));
    // Three copied files answer as 3 without `report`, and as an object whose "copied" is 3 with
    // it.
    if (!report) return to_json(JsonValue(imported->copied));
    return to_json(JsonValue{{"copied", imported->copied},
                             {"trashed", imported->trashed},
                             {"keptBeside", imported->kept_beside}});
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

std::expected<bool, std::string> decode_arg(std::type_identity<bool>, const nlohmann::json& args,
                                            std::string_view command, std::string_view key) {
    const auto* value = find_key(args, key);
    if (value == nullptr) return std::unexpected(argument_error(command, key, "missing"));
    if (!value->is_boolean())
        return std::unexpected(argument_error(command, key, "expected a boolean"));
    return value->get<bool>();
}

std::expected<std::int64_t, std::string> decode_arg(std::type_identity<std::int64_t>,
                                                    const nlohmann::json& args,
                                                    std::string_view command,
                                                    std::string_view key) {
    const auto* value = find_key(args, key);
    if (value == nullptr) return std::unexpected(argument_error(command, key, "missing"));
    // Must come before the signed check, which also accepts unsigned numbers: 9223372036854775808,
    // one past the largest value, would wrap to a negative there, while here it becomes
    // 9223372036854775807.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(number);
    }
    // A number parsed from 2.0 is stored as floating point and refused, although its value is
    // whole.
    if (!value->is_number_integer())
        return std::unexpected(argument_error(command, key, "expected a whole number"));
    return value->get<std::int64_t>();
}

std::expected<StringList, std::string> decode_arg(std::type_identity<StringList>,
                                                  const nlohmann::json& args,
                                                  std::string_view command, std::string_view key) {
    const auto* value = find_key(args, key);
    if (value == nullptr) return std::unexpected(argument_error(command, key, "missing"));
    const auto not_a_list = [&] {
        return std::unexpected(argument_error(command, key, "expected a list of strings"));
    };
    if (!value->is_array()) return not_a_list();
    StringList list;
    list.reserve(value->size());
    for (const auto& element : *value) {
        // One element of another type refuses the whole list; an empty list is accepted.
        if (!element.is_string()) return not_a_list();
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::expected<CaptionSource, std::string> caption_source(std::string_view key) {
    if (key == "shortPrompt") return CaptionSource::short_prompt;
    if (key == "picture") return CaptionSource::picture;
    return std::unexpected("The caption source must be \"shortPrompt\" or \"picture\"");
}

}  // namespace quorivane
