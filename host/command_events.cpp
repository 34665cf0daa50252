/*
 * Builds the callbacks through which commands report to the page: each packs its values into a
 * small JSON object for send_event, and without that function an empty callback is returned.
 */
#include "host/command_events.hpp"

#include <string_view>

#include "host/command_codec.hpp"
#include "host/main_thread.hpp"
#include "host/page_events.hpp"
#include "host/progress_throttle.hpp"
#include "library/text.hpp"

namespace quorivane {
namespace {

// The last component of a path, as the page names it to the user ("/a/b/" gives "b").
std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // For "/" the loop keeps the slash, so the name is empty; a path without a slash is its own
    // name.
    const auto slash = path.rfind('/');
    return to_utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

HandOffFailed tell_when_failed(const HostServices& host, const std::string& path) {
    if (!host.send_event) return {};
    // `send` and `path` are copied because the callback may run after the call that supplied
    // `host` has ended.
    return [send = host.send_event, path] {
        run_on_main_thread([send, path] {
            send(hand_off_failed_event,
                 to_json(JsonValue{{"path", path}, {"name", last_component(path)}}).text);
        });
    };
}

ExportProgress export_progress(const HostServices& host) {
    if (!host.send_event) return {};
    return [&host, throttle = ProgressThrottle()](std::size_t done, std::size_t total) mutable {
        if (!throttle.pass(done, total)) return;
        host.send_event(export_progress_event,
                        to_json(JsonValue{{"done", done}, {"total", total}}).text);
    };
}

}  // namespace quorivane
