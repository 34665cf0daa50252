/*
 * Chooses the GSettings backend before the toolkit reads it. An existing GSETTINGS_BACKEND ends
 * the matter; otherwise the session bus is asked about dconf, and the memory backend is set
 * through the environment if it is not found.
 */
#include "host/settings_backend.hpp"

#include <gio/gio.h>

#include <initializer_list>

namespace quorivane {
namespace {

constexpr const char* dconf_service = "ca.desrt.dconf";

// Whether the session bus has the dconf service running, or can start it.
bool dconf_reachable() {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool reachable = false;
    // A running service is enough, so that is asked first; the second question finds one the bus
    // could start on demand. A failed call counts as no, and each may block for up to 2000 ms.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool has_owner = g_str_equal(method, "NameHasOwner");
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            has_owner ? g_variant_new("(s)", dconf_service) : nullptr,
            has_owner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr);
        if (reply == nullptr) continue;
        if (has_owner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            reachable = owned;
        } else {
            // The strings still belong to the reply; only the array holding them is freed here.
            g_autofree const char** names = nullptr;
            g_variant_get(reply, "(^a&s)", &names);
            reachable = names != nullptr && g_strv_contains(names, dconf_service);
        }
        if (reachable) break;
    }
    return reachable;
}

}  // namespace

void keep_toolkit_settings_where_they_can_be_written() {
    if (g_getenv("GSETTINGS_BACKEND") != nullptr) return;
    if (!dconf_reachable()) g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
}

}  // namespace quorivane
