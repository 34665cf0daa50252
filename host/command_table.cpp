/*
 * Binds each command name to a short body that turns typed arguments into one Answer, either JSON
 * or an error. A body that needs the running application takes HostServices as its first parameter
 * and reaches the folder picker, the search or the scan callback through it; the others do
 * without. Some outcomes go straight through to_answer. Bodies that shape the result themselves
 * pass an error on as std::unexpected and write the value with to_json or, when it is JSON text
 * already, wrap it in JsonText. The bodies keep no state of their own between calls.
 */
#include "host/command_table.hpp"

#include "desktop/hand_offs.hpp"
#include "desktop/trash.hpp"
#include "host/command_events.hpp"
#include "host/library_service.hpp"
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

using std::string;

// Types, keys and parameters (after HostServices, where there is one) line up by position: in
// update_project the fifth type is std::optional<string>, the fifth key "folder" and the fifth
// parameter folder. Two keys of the same type in the wrong order would still compile and hand each
// value to the other's parameter, so the three lists have to change together.
const Command commands[] = {
    make_command("get_root_folder", {},
                 [] { return Answer(to_json(nullable(get_root_folder()))); }),
    make_command<std::optional<string>>(
        "select_root_folder", {"title"},
        [](const HostServices& host, const std::optional<string>& title) {
            // A missing title becomes an empty one. The outcome has two layers: a failure is
            // returned as an error, while a success may still hold no folder, which is why the
            // value goes through nullable.
            auto chosen = select_root_folder(host.pick_folder, title.value_or(""));
            if (!chosen) return Answer(std::unexpected(std::move(chosen.error())));
            return Answer(to_json(nullable(*chosen)));
        }),
    make_command("check_root_folder", {},
                 [] {
                     // One status supplies both fields, so they describe the same moment; two
                     // separate calls could disagree if the folder vanished in between.
                     const RootFolderStatus status = root_folder_status();
                     return Answer(to_json(JsonValue{{"rootFolder", nullable(status.root_folder)},
                                                     {"exists", status.exists}}));
                 }),
    make_command("scan_structure", {},
                 [](const HostServices& host) {
                     const auto root_folder = library_root_folder();
                     if (!root_folder) return Answer(std::unexpected(root_folder.error()));
                     // The outcome is kept first, then the host is told whether the scan succeeded
                     // or failed alike, and the outcome is returned unchanged. A host without the
                     // callback gets the scan alone.
                     Answer scanned = to_answer(scan_library(*root_folder));
                     if (host.library_scanned) host.library_scanned(*root_folder);
                     return scanned;
                 }),
    make_command<string, string>("scan_item", {"category", "name"},
                                 [](const string& category, const string& name) -> Answer {
                                     auto item = scan_item(category, name);
                                     if (!item) return std::unexpected(std::move(item.error()));
                                     // A success can still hold no item: the empty optional
                                     // becomes the bare JSON literal null, not a string.
                                     return JsonText{item->value_or("null")};
                                 }),
    make_command<string>("search_library", {"query"},
                         [](const HostServices& host, const string& query) -> Answer {
                             // Without a search of the host's own, search_after_update opens the
                             // index and brings it up to date before it searches, so the call
                             // lasts as long as that update; a blank query returns empty results
                             // before any of this.
                             auto found =
                                 host.search ? host.search(query) : search_after_update(query);
                             if (!found) return std::unexpected(std::move(found.error()));
                             return JsonText{search_results_json(*found)};
                         }),
    make_command<string, string>("create_person", {"name", "shortPrompt"},
                                 [](const string& name, const string& short_prompt) {
                                     return to_answer(create_person(name, short_prompt));
                                 }),
    make_command<string, string>("create_location", {"name", "shortPrompt"},
                                 [](const string& name, const string& short_prompt) {
                                     return to_answer(create_location(name, short_prompt));
                                 }),
    make_command<string, StringList, StringList>(
        "create_project", {"name", "personen", "orte"},
        [](const string& name, const StringList& personen, const StringList& orte) {
            return to_answer(create_project(name, personen, orte));
        }),
    make_command<string, string, string>(
        "update_prompt", {"itemType", "itemName", "shortPrompt"},
        [](const string& item_type, const string& item_name, const string& short_prompt) {
            return to_answer(update_prompt(item_type, item_name, short_prompt));
        }),
    make_command<string, string, StringList, StringList, std::optional<string>>(
        "update_project", {"oldName", "name", "personen", "orte", "folder"},
        [](const string& old_name, const string& name, const StringList& personen,
           const StringList& orte, const std::optional<string>& folder) {
            // The view borrows the characters of folder, which outlives the call. An absent folder
            // stays nullopt and so remains distinct from an empty string.
            return to_answer(
                update_project(old_name, name, personen, orte,
                               folder ? std::optional<std::string_view>(*folder) : std::nullopt));
        }),
    make_command<StringList, string, std::optional<bool>>(
        "copy_files_to_folder", {"files", "targetFolder", "report"},
        [](const StringList& files, const string& target_folder,
           const std::optional<bool>& report) {
            // An absent report counts as false. The flag reaches only import_answer, so it affects
            // how the outcome is told and not which files are copied.
            return import_answer(copy_files_to_folder(files, target_folder, move_to_trash),
                                 report.value_or(false));
        }),
    make_command<string>("open_folder", {"path"},
                         [](const HostServices& host, const string& path) {
                             return to_answer(open_folder(path, tell_when_failed(host, path)));
                         }),
    make_command<string>("reveal_in_finder", {"path"},
                         [](const HostServices& host, const string& path) {
                             return to_answer(reveal_in_finder(path, tell_when_failed(host, path)));
                         }),
    make_command<string, string>(
        "open_profile", {"path", "name"},
        [](const HostServices& host, const string& path, const string& name) {
            return to_answer(open_profile(path, name, tell_when_failed(host, path)));
        }),
    make_command<string>("open_file", {"path"},
                         [](const HostServices& host, const string& path) {
                             return to_answer(open_file(path, tell_when_failed(host, path)));
                         }),
    make_command<string>(
        "get_file_path",
        {"assetUrl"}, [](const string& asset_url) { return to_answer(get_file_path(asset_url)); }),
    make_command<string, string, string, string, std::int64_t, string>(
        "export_training_set",
        {"category", "name", "targetFolder", "trigger", "repeats", "captionSource"},
        [](const HostServices& host, const string& category, const string& name,
           const string& target_folder, const string& trigger, const std::int64_t& repeats,
           const string& source) -> Answer {
            // The caption source is resolved before the export is called, so a name that is not
            // accepted ends the command with its error before anything is exported.
            const auto captions = caption_source(source);
            if (!captions) return std::unexpected(captions.error());
            auto exported = export_training_set({.category = category,
                                                 .name = name,
                                                 .target_folder = target_folder,
                                                 .trigger = trigger,
                                                 .repeats = repeats,
                                                 .caption_source = *captions},
                                                export_progress(host));
            if (!exported) return std::unexpected(std::move(exported.error()));
            return to_json(
                JsonValue{{"pictures", exported->pictures}, {"folder", exported->folder}});
        }),
    make_command<string, std::optional<string>>(
        "pick_folder", {"title", "folder"},
        [](const HostServices& host, const string& title,
           const std::optional<string>& folder) -> Answer {
            // An empty result from the picker is an answer and not an error: the page gets JSON
            // null and has to expect it.
            const auto chosen = host.pick_folder(title, picker_start_folder(folder));
            if (!chosen) return to_json(nullptr);
            // A native path on Linux is a run of bytes in no fixed encoding, while JSON text has
            // to be UTF-8. For a path that is not UTF-8 the string returned therefore differs from
            // the folder's real name.
            return to_json(JsonValue(to_utf8_lossy(chosen->native())));
        }),
    make_command<string>("read_image_info", {"path"},
                         [](const string& path) -> Answer {
                             auto info = read_image_info(path);
                             if (!info) return std::unexpected(std::move(info.error()));
                             return JsonText{image_info_json(*info)};
                         }),
};

}  // namespace

// The array has static storage, so it stays valid for as long as the program uses the table.
CommandTable command_table() { return commands; }

}  // namespace quorivane
