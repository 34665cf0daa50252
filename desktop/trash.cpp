/*
 * Hands one path to GIO's blocking trash call and turns a reported GError into a returned string.
 */
#include "desktop/trash.hpp"

#include <gio/gio.h>

#include <memory>

namespace quorivane {

std::expected<void, std::string> move_to_trash(const std::string& path) {
    const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                                 &g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error)) return {};
    // The text is copied here because g_clear_error frees the GError along with its message.
    std::string message = error != nullptr ? error->message : "The file could not be trashed";
    g_clear_error(&error);
    return std::unexpected(std::move(message));
}

}  // namespace quorivane
