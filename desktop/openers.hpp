#pragma once
// Which system program (or call) shows a folder, reveals a file, opens a text file or opens a
// file in its default application, per platform. The one place that knows the openers.
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "library/settings.hpp"

namespace quorivane {

enum class OpenAction { ShowFolder, RevealFile, OpenTextFile, OpenFile };

// A program found by name in PATH, with its arguments.
struct ProgramCall {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const ProgramCall&) const = default;
};

// Asks the file manager over the session bus (org.freedesktop.FileManager1.ShowItems) to show
// the file selected in its folder; when no file manager answers, runs `fallback` instead.
struct FileManagerReveal {
    std::string uri;
    ProgramCall fallback;

    bool operator==(const FileManagerReveal&) const = default;
};

using Opener = std::variant<ProgramCall, FileManagerReveal>;

Opener opener_for(Platform platform, OpenAction action, const std::string& path);

// Told, on a thread of the launcher's, when the program started for a hand-off ended with a
// non-zero status or by a signal: it found nothing to open the path with, as a rule, long
// after the command answered.
using HandOffFailed = std::function<void()>;

// Starts the opener for `path` without waiting for it. Fails with the system error text
// when the program cannot be started; `failed` (when given) is told when it ends badly. A
// file shown through the file manager's bus interface has been shown once the call answers;
// only its fallback program is watched.
std::expected<void, std::string> open_with_system(Platform platform, OpenAction action,
                                                  const std::string& path,
                                                  HandOffFailed failed = {});

}  // namespace quorivane
