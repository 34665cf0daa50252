#pragma once
// Asset URLs: any local file, streamed from disk without blocking the window, and thumbnails
// of pictures from the desktop's thumbnail cache.
#include <webkit2/webkit2.h>

namespace quorivane {

// Serves asset URLs (library/asset_url.hpp) on `context` to the view in `*view` only: the
// file at the URL's absolute path, with the media type guessed from its name, readable by
// the page's origin with fetch() too. A request of another view, a path that is not
// absolute, holds a NUL byte or names no regular file is not found. The view is looked up at
// each request, so it may be made after the context.
//
// With the query "?thumb=large" or "?thumb=x-large" the answer is the picture's 256 or 512 px
// thumbnail (image/png, desktop/thumbnails.hpp): the cached one, else one made off the main
// thread by the thumbnail queue (host/thumbnail_queue.hpp: never more than two at once, the
// newest burst of requests first, a request WebKit drops never made); a picture that cannot
// be thumbnailed is answered with itself. Any other query is not found.
void register_asset_scheme(WebKitWebContext* context, WebKitWebView** view);

// Once the window's loop has ended: lets go of the thumbnail requests still waiting and waits
// for the thumbnails being looked up and made (a fraction of a second), so that no thread is
// at work in the thumbnail cache while the process ends. Thumbnail requests after it are not
// found.
void end_thumbnails();

}  // namespace quorivane
