#pragma once
// The page's own scheme: its files, embedded in the executable, served from the page's origin.
#include <webkit2/webkit2.h>

namespace quorivane {

// Serves the embedded page files (embedded_assets.hpp) on `context` under page_origin, with
// their media types, to the view in `*view` only; anything else is not found. The view is
// looked up at each request, so it may be made after the context.
void register_page_scheme(WebKitWebContext* context, WebKitWebView** view);

}  // namespace quorivane
