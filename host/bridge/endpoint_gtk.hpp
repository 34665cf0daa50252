#pragma once
// The window's end of the bridge: every call of the page's bridge object arrives at the view
// as a user message (wire_format.hpp); the call runs on the endpoint's worker pool and its
// reply goes back from the main loop.
#include <webkit2/webkit2.h>

#include <string_view>

#include "host/bridge/worker_pool.hpp"
#include "host/command_table.hpp"

namespace quorivane {

// What the calls of one window run with: the workers and what the window lends the commands. Lives
// as long as the view it is connected to.
struct BridgeEndpoint {
    WorkerPool pool{8};
    HostServices services;
};

// Answers the page's calls to `view` through `endpoint`. A message of another name or type
// is left to WebKit.
void connect_bridge(WebKitWebView* view, BridgeEndpoint& endpoint);

// Sends the page shown in `view` the event `name` with `json` as its value (wire_format.hpp).
// Main thread only.
void send_page_event(WebKitWebView* view, std::string_view name, std::string_view json);

}  // namespace quorivane
