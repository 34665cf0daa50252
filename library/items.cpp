#include "library/items.hpp"

#include <cerrno>
#include <cstdio>
#include <span>

#include "library/atomic_write.hpp"
#include "library/files.hpp"
#include "library/folders.hpp"
#include "library/layout.hpp"
#include "library/settings.hpp"

namespace quorivane {
namespace {

std::expected<void, std::string> create_item(const Category& category, std::string_view name,
                                             std::span<const std::string_view> sub_folders,
                                             const Meta& meta) {
    const auto root = existing_library_root_folder();
    if (!root) return std::unexpected(root.error());
    // The name becomes one path piece; refuse it before anything on disk is touched.
    if (auto checked = check_new_item_name(name); !checked) return checked;

    // Nothing above the category folder is made: should the root vanish meanwhile (a drive
    // unmounted), this fails rather than start a second library in its place.
    const std::string item_folder = join_path(join_path(*root, category.folder), name);
    if (auto made = make_folders_within(*root, item_folder); !made) return made;
    for (const std::string_view sub_folder : sub_folders)
        if (auto made = make_folders_within(*root, join_path(item_folder, sub_folder)); !made)
            return made;
    return write_meta(item_folder, meta);
}

}  // namespace

std::expected<void, std::string> write_meta(std::string_view item_folder, const Meta& meta) {
    // Atomic, so a full disk or a crash never leaves a torn record behind.
    return write_file_atomically(join_path(item_folder, meta_file_name), meta_text(meta));
}

std::expected<void, std::string> create_person(std::string_view name,
                                               std::string_view short_prompt) {
    return create_item(characters, name, character_sub_folders,
                       Meta{std::string(name), std::string(short_prompt), {}, {}});
}

std::expected<void, std::string> create_location(std::string_view name,
                                                 std::string_view short_prompt) {
    return create_item(locations, name, character_sub_folders,
                       Meta{std::string(name), std::string(short_prompt), {}, {}});
}

std::expected<void, std::string> create_project(std::string_view name,
                                                std::vector<std::string> personen,
                                                std::vector<std::string> orte) {
    return create_item(projects, name, project_sub_folders,
                       Meta{std::string(name), "", std::move(personen), std::move(orte)});
}

std::expected<void, std::string> update_prompt(std::string_view item_type,
                                               std::string_view item_name,
                                               std::string_view short_prompt) {
    const auto root = library_root_folder();
    if (!root) return std::unexpected(root.error());
    if (auto checked = check_folder_name(item_name); !checked) return checked;

    const Category& category = item_type == characters.key ? characters : locations;
    const std::string item_folder = join_path(join_path(*root, category.folder), item_name);
    const auto text = read_file(join_path(item_folder, meta_file_name));
    Meta meta = (text ? parse_meta(*text) : std::nullopt)
                    .value_or(Meta{std::string(item_name), "", {}, {}});
    meta.short_prompt = std::string(short_prompt);
    // No folder is created: a missing item folder fails the write.
    return write_meta(item_folder, meta);
}

std::expected<void, std::string> update_project(std::string_view old_name, std::string_view name,
                                                std::vector<std::string> personen,
                                                std::vector<std::string> orte,
                                                std::optional<std::string_view> folder) {
    const auto root = library_root_folder();
    if (!root) return std::unexpected(root.error());
    const std::string_view current = folder.value_or(old_name);
    if (auto checked = check_folder_name(current); !checked) return checked;
    // Only a new name must be one the scan lists; the old one merely has to address a folder.
    const bool renamed = name != old_name;
    if (auto checked = renamed ? check_new_item_name(name) : check_folder_name(name); !checked)
        return checked;

    const std::string category_folder = join_path(*root, projects.folder);
    // A project whose folder was renamed by hand keeps that folder while its name stays.
    const std::string target = join_path(category_folder, renamed ? name : current);
    if (renamed && name != current) {
        const std::string old_folder = join_path(category_folder, current);
        // One rename: an empty folder at the new path is replaced, a non-empty one refuses.
        if (std::rename(old_folder.c_str(), target.c_str()) != 0)
            return std::unexpected(system_error_text(errno));
    }
    return write_meta(target, Meta{std::string(name), "", std::move(personen), std::move(orte)});
}

}  // namespace quorivane
