#pragma once
// How the page is drawn on this machine.
#include <webkit2/webkit2.h>

namespace quorivane {

// Without a GPU, compositing falls to a software renderer that draws two or three frames a
// second of a scrolled grid of pictures (and leaves it blank meanwhile); drawn without it, the
// grid keeps up. Turns compositing off for `view` where the machine has no DRM render node.
void choose_renderer(WebKitWebView* view);

}  // namespace quorivane
