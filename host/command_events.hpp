#pragma once
// The events commands send the page while they run or after they answered
// (page_events.hpp names them), through HostServices::send_event. Outside the window, where
// nothing receives events, these are empty and the commands tell nothing.
#include <string>

#include "desktop/openers.hpp"
#include "host/command.hpp"
#include "library/training_set.hpp"

namespace quorivane {

// Sends "hand-off-failed" for `path` when the program started for it ends badly. The program
// ends on the launcher's thread at any time, even after the window has gone: the event is
// sent from the main thread, which runs such work only while the window's loop does.
HandOffFailed tell_when_failed(const HostServices& host, const std::string& path);

// Sends the export's progress as "export-progress", throttled (progress_throttle.hpp). Valid
// while `host` lives: for the call under way.
ExportProgress export_progress(const HostServices& host);

}  // namespace quorivane
