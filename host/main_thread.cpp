#include "host/main_thread.hpp"

#include <glib.h>

#include <utility>

#include "host/hand_over.hpp"

namespace quorivane {

void run_on_main_thread(std::function<void()> work) {
    using Work = std::function<void()>;
    // Idle sources of one priority are dispatched in the order they were attached, which is
    // what keeps events and replies in the order sent. The default priority, not an idle one:
    // a reply or an event waits for no drawing.
    auto* handed = new Work(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) {
            announce_take_over(data);
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        handed, +[](gpointer data) { delete static_cast<Work*>(data); });
    // Announced once GLib has allocated what it keeps for this piece of work (the source and
    // its callback, freed on the main thread) and before it can run there.
    announce_hand_over(handed);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace quorivane
