#pragma once
// The system folder picker, shown on the main loop for a worker thread that waits for it.
#include <filesystem>
#include <optional>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace quorivane {

// Blocks the calling worker thread until the user has chosen a folder or cancelled, while
// the main loop (which must be running on another thread) shows the picker, titled `title`
// (the picker's own title when empty), open in `start_folder` (when not empty), over
// `parent` when given, and keeps serving everything else. Starts GTK first if nobody has;
// without a display the answer is nothing.
std::optional<std::filesystem::path> pick_folder_from_worker(
    std::string_view title, const std::filesystem::path& start_folder,
    GtkWindow* parent = nullptr);

}  // namespace quorivane
