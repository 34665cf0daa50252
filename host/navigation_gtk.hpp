#pragma once
// Where the window may go, and the automation session tests drive it through.
#include <webkit2/webkit2.h>

namespace quorivane {

// The window never leaves its page and opens no other window: `view` follows only links
// within page_origin and ignores every request for a new window.
void keep_to_page(WebKitWebView* view);

// Lets WebKitWebDriver drive the view in `*view` (for tests only): each automation session
// is told the application's name and version and is handed that view.
void allow_automation(WebKitWebContext* context, WebKitWebView** view);

}  // namespace quorivane
