#pragma once
// What the page's bridge object and the window say to each other across WebKit's processes:
// the one place that names the message, its GVariant types, the size at which an answer
// leaves the reply for a memory file, and where the page-process module is found. The module
// (page_module_gtk.cpp) and the window's endpoint (endpoint_gtk.cpp) both speak only this.
//
// The bridge object lives in a small module that WebKit loads into the page's process. A
// call travels to the window as one user message named "call" with the parameters (command
// name, argument object as JSON text); the window runs it on the worker pool and replies,
// when the task has finished, with the same message name and (ok, bytes): the compact JSON
// answer, or the plain error text. The answer crosses as one byte array and becomes one
// JavaScript string, so a 10 MB scan costs little more than the page's own JSON.parse.
//
// A large answer travels in a sealed memory file whose descriptor rides on the reply, so its
// bytes are written once in the window and read once in the page's process; the reply's own
// byte array is then empty. A small one rides in the reply itself.
//
// The other way, the window sends the page events (a name and a JSON value) whenever it has
// something to tell: one user message named "event" each, answered by nothing.
#include <fcntl.h>

#include <cstddef>
#include <string_view>

namespace quorivane {

// The user message of a call and of its reply.
inline constexpr const char* bridge_message_name = "call";

// The call: (command, arguments JSON). The type, and the format the window reads it with
// without copying the strings.
inline constexpr const char* bridge_call_type = "(ss)";
inline constexpr const char* bridge_call_read_format = "(&s&s)";

// The reply: (ok, answer JSON or error text as bytes), of type "(bay)"; the format both sides
// build and read it with, the bytes as a GVariant of their own.
inline constexpr const char* bridge_reply_format = "(b@ay)";

// An event the window sends the page at any time, unasked: a user message of this name from
// the view to the page, with (event name, value as JSON text), and no reply. Events arrive
// in the order sent. The module keeps those that come before the page has a script context;
// the page's bridge object keeps those that come before the page listens
// (`quorivane.listen(handler)`) and hands them over, in order, when it does. A reload starts
// afresh: events sent to the page before it are not handed to the new one.
inline constexpr const char* page_event_message_name = "event";
inline constexpr const char* page_event_type = "(ss)";
inline constexpr const char* page_event_read_format = "(&s&s)";

// Answers larger than this go in a memory file.
inline constexpr std::size_t inline_answer_limit = 64 * 1024;

// The memory file: its name (seen only in /proc), and the seals set before it is handed over,
// so the page's process may map it without fear of it changing under it.
inline constexpr const char* answer_file_name = "quorivane-answer";
inline constexpr int answer_file_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// The module's file, looked for in a folder beside the executable (the build tree), then
// in the installed library folder.
inline constexpr std::string_view bridge_module_file = "libquorivane-page-bridge.so";
inline constexpr std::string_view bridge_module_folders[] = {
    "web-extension", "../lib/quorivane-dashboard/web-extension"};

}  // namespace quorivane
