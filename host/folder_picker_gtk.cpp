#include "host/folder_picker_gtk.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "host/main_thread.hpp"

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

// Takes over the picker and the wait given with it.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    g_autoptr(GtkFileChooserNative) picker = GTK_FILE_CHOOSER_NATIVE(dialog);
    const std::unique_ptr<std::shared_ptr<PickerWait>> wait(
        static_cast<std::shared_ptr<PickerWait>*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(picker));
        g_autofree char* path = file != nullptr ? g_file_get_path(file) : nullptr;
        if (path != nullptr) chosen = std::filesystem::path(path);
    }
    (*wait)->finish(std::move(chosen));
}

// Kept in front of `parent`, GTK's own picker dialog (shown where no portal shows one) joins
// the parent's window group; a modal message of the picker's would then hold the whole group,
// and the main window could not be closed while it shows. A group of its own keeps such a
// message to the picker.
void keep_in_own_group(GtkWindow* parent) {
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_window_get_transient_for(window) == parent &&
            gtk_window_get_group(window) == gtk_window_get_group(parent)) {
            g_autoptr(GtkWindowGroup) group = gtk_window_group_new();
            gtk_window_group_add_window(group, window);
        }
    }
}

void show_picker(std::shared_ptr<PickerWait> wait) {
    // The command-line tool starts GTK only when a command asks for the picker; without a
    // display nothing can be chosen.
    if (!gtk_init_check(nullptr, nullptr)) {
        wait->finish(std::nullopt);
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        wait->title.empty() ? nullptr : wait->title.c_str(), wait->parent,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    // Left to itself the picker opens on "Recent", where a path typed into its location
    // entry is not taken.
    if (!wait->start_folder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), wait->start_folder.c_str());
    GtkWindow* const parent = wait->parent;
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new std::shared_ptr<PickerWait>(std::move(wait)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    if (parent != nullptr) keep_in_own_group(parent);
}

}  // namespace

std::optional<std::filesystem::path> pick_folder_from_worker(
    std::string_view title, const std::filesystem::path& start_folder, GtkWindow* parent) {
    auto wait = std::make_shared<PickerWait>();
    wait->title = title;
    wait->start_folder = start_folder;
    wait->parent = parent;
    run_on_main_thread([wait] { show_picker(wait); });
    std::unique_lock lock(wait->mutex);
    wait->closed.wait(lock, [&] { return wait->done; });
    return std::move(wait->folder);
}

}  // namespace quorivane
