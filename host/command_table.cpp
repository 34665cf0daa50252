#include "host/command_table.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "desktop/hand_offs.hpp"
#include "desktop/trash.hpp"
#include "library/folders.hpp"
#include "library/image_info.hpp"
#include "library/import.hpp"
#include "library/items.hpp"
#include "library/records.hpp"
#include "library/scan.hpp"
#include "library/search_index.hpp"
#include "library/settings.hpp"
#include "library/text.hpp"
#include "library/training_set.hpp"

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

// A body's result as the page receives it: nothing becomes null.
Answer answer(std::expected<void, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return to_json(nullptr);
}

template <class T>
Answer answer(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return to_json(Value(std::move(*result)));
}

Answer answer(Structure structure) {
    return Json{to_json(structure)};  // written directly: a big library answers megabytes
}

// Without the window nothing keeps the index current: bring it up to date with the disk
// (reading only what changed), then search it.
std::expected<SearchResults, std::string> search_up_to_date(const std::string& query) {
    if (query.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return SearchResults{};
    const auto root_folder = library_root_folder();
    if (!root_folder) return std::unexpected(root_folder.error());
    auto index = SearchIndex::open(index_file_path());
    if (!index) return std::unexpected(std::move(index.error()));
    if (auto updated = index->update(*root_folder); !updated)
        return std::unexpected(std::move(updated.error()));
    return index->search(query);
}

using Text = std::string;
using Texts = std::vector<std::string>;

// The last component of a path, as the page names it to the user ("/a/b/" gives "b").
std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return to_utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Runs `work` once from the default main context, from any thread.
void on_default_context(std::function<void()> work) {
    using Work = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), +[](gpointer data) { delete static_cast<Work*>(data); });
}

// A hand-off whose program ends badly is told to the page as an event. The program ends on
// the launcher's thread, at any time, even after the window has gone: the event is sent from
// the default main context, which runs only while the window's loop does.
HandOffFailed tell_when_failed(const AppAccess& app, const std::string& path) {
    if (!app.send_event) return {};
    return [send = app.send_event, path] {
        on_default_context([send, path] {
            send(hand_off_failed_event,
                 to_json(Value{{"path", path}, {"name", last_component(path)}}).text);
        });
    };
}

std::expected<CaptionSource, std::string> caption_source(std::string_view key) {
    if (key == "shortPrompt") return CaptionSource::short_prompt;
    if (key == "picture") return CaptionSource::picture;
    return std::unexpected("The caption source must be \"shortPrompt\" or \"picture\"");
}

// Progress of an export as events to the page: at most ten a second, and the last one.
ExportProgress export_progress(const AppAccess& app) {
    if (!app.send_event) return {};
    return [&app, last = std::chrono::steady_clock::time_point()](std::size_t done,
                                                                  std::size_t total) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        app.send_event(export_progress_event,
                       to_json(Value{{"done", done}, {"total", total}}).text);
    };
}

Answer export_training_set_command(const AppAccess& app, TrainingSetRequest request,
                                   std::string_view source) {
    auto captions = caption_source(source);
    if (!captions) return std::unexpected(std::move(captions.error()));
    request.caption_source = *captions;
    auto exported = export_training_set(request, export_progress(app));
    if (!exported) return std::unexpected(std::move(exported.error()));
    return to_json(Value{{"pictures", exported->pictures}, {"folder", exported->folder}});
}

const Command commands[] = {
    make_command("get_root_folder", {},
                 [] { return Answer(to_json(nullable(get_root_folder()))); }),
    make_command<std::optional<Text>>(
        "select_root_folder", {"title"},
        [](const AppAccess& app, const std::optional<Text>& title) {
            auto chosen = select_root_folder(app.pick_folder, title.value_or(""));
            if (!chosen) return Answer(std::unexpected(std::move(chosen.error())));
            return Answer(to_json(nullable(*chosen)));
        }),
    make_command("check_root_folder", {},
                 [] {
                     const RootFolderStatus status = root_folder_status();
                     return Answer(to_json(Value{{"rootFolder", nullable(status.root_folder)},
                                                 {"exists", status.exists}}));
                 }),
    make_command("scan_structure", {},
                 [](const AppAccess& app) {
                     const auto root_folder = library_root_folder();
                     if (!root_folder) return Answer(std::unexpected(root_folder.error()));
                     Answer scanned = answer(scan_library(*root_folder));
                     if (app.library_scanned) app.library_scanned(*root_folder);
                     return scanned;
                 }),
    make_command<Text, Text>("scan_item", {"category", "name"},
                             [](const Text& category, const Text& name) -> Answer {
                                 auto item = scan_item(category, name);
                                 if (!item) return std::unexpected(std::move(item.error()));
                                 return Json{item->value_or("null")};
                             }),
    make_command<Text>("search_library", {"query"},
                       [](const AppAccess& app, const Text& query) -> Answer {
                           auto found = app.search ? app.search(query) : search_up_to_date(query);
                           if (!found) return std::unexpected(std::move(found.error()));
                           return Json{search_results_json(*found)};
                       }),
    make_command<Text, Text>("create_person", {"name", "shortPrompt"},
                             [](const Text& name, const Text& short_prompt) {
                                 return answer(create_person(name, short_prompt));
                             }),
    make_command<Text, Text>("create_location", {"name", "shortPrompt"},
                             [](const Text& name, const Text& short_prompt) {
                                 return answer(create_location(name, short_prompt));
                             }),
    make_command<Text, Texts, Texts>(
        "create_project", {"name", "personen", "orte"},
        [](const Text& name, const Texts& personen, const Texts& orte) {
            return answer(create_project(name, personen, orte));
        }),
    make_command<Text, Text, Text>(
        "update_prompt", {"itemType", "itemName", "shortPrompt"},
        [](const Text& item_type, const Text& item_name, const Text& short_prompt) {
            return answer(update_prompt(item_type, item_name, short_prompt));
        }),
    make_command<Text, Text, Texts, Texts, std::optional<Text>>(
        "update_project", {"oldName", "name", "personen", "orte", "folder"},
        [](const Text& old_name, const Text& name, const Texts& personen, const Texts& orte,
           const std::optional<Text>& folder) {
            return answer(update_project(old_name, name, personen, orte,
                                         folder ? std::optional<std::string_view>(*folder)
                                                : std::nullopt));
        }),
    make_command<Texts, Text, std::optional<bool>>(
        "copy_files_to_folder", {"files", "targetFolder", "report"},
        [](const Texts& files, const Text& target_folder, const std::optional<bool>& report) {
            auto imported = copy_files_to_folder(files, target_folder, move_to_trash);
            if (!imported) return Answer(std::unexpected(std::move(imported.error())));
            // Plainly the count; with "report" also what made way and what was kept beside.
            if (!report.value_or(false)) return Answer(to_json(Value(imported->copied)));
            return Answer(to_json(Value{{"copied", imported->copied},
                                        {"trashed", imported->trashed},
                                        {"keptBeside", imported->kept_beside}}));
        }),
    make_command<Text>("open_folder", {"path"},
                       [](const AppAccess& app, const Text& path) {
                           return answer(open_folder(path, tell_when_failed(app, path)));
                       }),
    make_command<Text>("reveal_in_finder", {"path"},
                       [](const AppAccess& app, const Text& path) {
                           return answer(reveal_in_finder(path, tell_when_failed(app, path)));
                       }),
    make_command<Text, Text>("open_profile", {"path", "name"},
                             [](const AppAccess& app, const Text& path, const Text& name) {
                                 return answer(
                                     open_profile(path, name, tell_when_failed(app, path)));
                             }),
    make_command<Text>("open_file", {"path"},
                       [](const AppAccess& app, const Text& path) {
                           return answer(open_file(path, tell_when_failed(app, path)));
                       }),
    make_command<Text>("get_file_path", {"assetUrl"},
                       [](const Text& asset_url) { return answer(get_file_path(asset_url)); }),
    make_command<Text, Text, Text, Text, std::int64_t, Text>(
        "export_training_set",
        {"category", "name", "targetFolder", "trigger", "repeats", "captionSource"},
        [](const AppAccess& app, const Text& category, const Text& name, const Text& target_folder,
           const Text& trigger, const std::int64_t& repeats, const Text& source) {
            return export_training_set_command(app,
                                               {.category = category,
                                                .name = name,
                                                .target_folder = target_folder,
                                                .trigger = trigger,
                                                .repeats = repeats,
                                                .caption_source = CaptionSource::short_prompt},
                                               source);
        }),
    make_command<Text, std::optional<Text>>(
        "pick_folder", {"title", "folder"},
        [](const AppAccess& app, const Text& title, const std::optional<Text>& folder) -> Answer {
            const auto chosen = app.pick_folder(title, picker_start_folder(folder));
            if (!chosen) return to_json(nullptr);
            return to_json(Value(to_utf8_lossy(chosen->native())));
        }),
    make_command<Text>("read_image_info", {"path"},
                       [](const Text& path) -> Answer {
                           auto info = read_image_info(path);
                           if (!info) return std::unexpected(std::move(info.error()));
                           return Json{image_info_json(*info)};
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
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(number);
    }
    if (!value->is_number_integer())
        return std::unexpected(argument_error(command, key, "expected a whole number"));
    return value->get<std::int64_t>();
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
