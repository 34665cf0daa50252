#pragma once
// Asset URLs: any local file, streamed from disk without blocking the window.
#include <webkit2/webkit2.h>

namespace quorivane {

// Serves asset URLs (library/asset_url.hpp) on `context` to the view in `*view` only: the
// file at the URL's absolute path, with the media type guessed from its name, readable by
// the page's origin with fetch() too. A request of another view, a path that is not
// absolute, holds a NUL byte or names no regular file is not found. The view is looked up at
// each request, so it may be made after the context.
void register_asset_scheme(WebKitWebContext* context, WebKitWebView** view);

}  // namespace quorivane
