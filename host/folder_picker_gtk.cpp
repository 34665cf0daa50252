#include "host/folder_picker_gtk.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace quorivane {
namespace {

struct PickerWait {
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    std::string title;
    std::filesystem::path start_folder;
    GtkWindow* parent = nullptr;
    std::optional<std::filesystem::path> folder;

    void finish(std::optional<std::filesystem::path> chosen) {
        {
            std::lock_guard lock(mutex);
            folder = std::move(chosen);
            done = true;
        }
        closed.notify_one();
    }
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* wait = static_cast<std::shared_ptr<PickerWait>*>(data);
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            if (char* path = g_file_get_path(file)) {
                chosen = std::filesystem::path(path);
                g_free(path);
            }
            g_object_unref(file);
        }
    }
    (*wait)->finish(std::move(chosen));
    delete wait;
    g_object_unref(dialog);
}

// Kept in front of `parent`, GTK's own picker dialog (shown where no portal shows one) joins
// the parent's window group; a modal message of the picker's would then hold the whole group,
// and the main window could not be closed while it shows. A group of its own keeps such a
// message to the picker.
void keep_in_own_group(GtkWindow* parent) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_window_get_transient_for(window) == parent &&
            gtk_window_get_group(window) == gtk_window_get_group(parent)) {
            GtkWindowGroup* group = gtk_window_group_new();
            gtk_window_group_add_window(group, window);
            g_object_unref(group);
        }
    }
    g_list_free(windows);
}

gboolean show_picker(gpointer data) {
    // The command-line tool starts GTK only when a command asks for the picker; without a
    // display nothing can be chosen.
    if (!gtk_init_check(nullptr, nullptr)) {
        auto* wait = static_cast<std::shared_ptr<PickerWait>*>(data);
        (*wait)->finish(std::nullopt);
        delete wait;
        return G_SOURCE_REMOVE;
    }
    const PickerWait& wait = **static_cast<std::shared_ptr<PickerWait>*>(data);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        wait.title.empty() ? nullptr : wait.title.c_str(), wait.parent,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    // Left to itself the picker opens on "Recent", where a path typed into its location
    // entry is not taken.
    if (!wait.start_folder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), wait.start_folder.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), data);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    if (wait.parent != nullptr) keep_in_own_group(wait.parent);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder_from_worker(
    std::string_view title, const std::filesystem::path& start_folder, GtkWindow* parent) {
    auto wait = std::make_shared<PickerWait>();
    wait->title = title;
    wait->start_folder = start_folder;
    wait->parent = parent;
    g_idle_add_full(G_PRIORITY_DEFAULT, show_picker, new std::shared_ptr<PickerWait>(wait),
                    nullptr);
    std::unique_lock lock(wait->mutex);
    wait->closed.wait(lock, [&] { return wait->done; });
    return std::move(wait->folder);
}

}  // namespace quorivane
