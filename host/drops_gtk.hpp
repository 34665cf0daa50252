#pragma once
// Files dropped on the window: the page's own drop events never carry a file's path, so the
// shell hands the page the absolute paths of a drop, with each file's media type and the drop
// point, as the window event named below.
#include <webkit2/webkit2.h>

#include <string_view>

namespace quorivane {

// Dispatched on the page's window at each drop of files on the view, with `detail`
// {files: [{path, name, type}], x, y}: the paths in drop order, the media types guessed from
// the names, and the drop point in CSS pixels of the viewport.
inline constexpr std::string_view files_dropped_event = "quorivane-files-dropped";

// Watches `view` for drops of local files. The view's own handling goes on as before, so the
// page still sees dragenter, dragover, dragleave and drop.
void watch_file_drops(WebKitWebView* view);

}  // namespace quorivane
