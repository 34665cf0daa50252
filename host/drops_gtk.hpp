#pragma once
// Files dropped on the window: the page's own drop events never carry a file's path, so the
// shell hands the page the absolute paths of a drop, with each file's media type and the drop
// point, as the window event `files_dropped_event` (host/page_events.hpp).
#include <webkit2/webkit2.h>

#include "host/page_events.hpp"

namespace quorivane {

// Watches `view` for drops of local files. The view's own handling goes on as before, so the
// page still sees dragenter, dragover, dragleave and drop.
void watch_file_drops(WebKitWebView* view);

}  // namespace quorivane
