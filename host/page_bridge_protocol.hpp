#pragma once
// What the page's bridge object and the window say to each other across WebKit's processes.
//
// The bridge object lives in a small module that WebKit loads into the page's process. A
// call travels to the window as one user message named "call" with the parameters (command
// name, argument object as JSON text); the window runs it on the worker pool and replies,
// when the task has finished, with (ok, bytes): the compact JSON answer, or the plain error
// text. The answer crosses as one byte array and becomes one JavaScript string, so a 10 MB
// scan costs little more than the page's own JSON.parse.
#include <string_view>

namespace quorivane {

inline constexpr std::string_view bridge_message_name = "call";
inline constexpr std::string_view bridge_call_type = "(ss)";  // command, arguments JSON
// The reply: (ok, answer JSON or error text as bytes), of type "(bay)".

// The module's file, looked for in a folder beside the executable (the build tree), then
// in the installed library folder.
inline constexpr std::string_view bridge_module_file = "libquorivane-page-bridge.so";
inline constexpr std::string_view bridge_module_folders[] = {
    "web-extension", "../lib/quorivane-dashboard/web-extension"};

}  // namespace quorivane
