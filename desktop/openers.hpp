#pragma once
// Which system program (or call) shows a folder, reveals a file, opens a text file or opens a
// file in its default application, per platform. The one place that knows the openers.
#include <expected>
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

// Starts the opener for `path` without waiting for it. Fails with the system error text
// when the program cannot be started.
std::expected<void, std::string> open_with_system(Platform platform, OpenAction action,
                                                  const std::string& path);

}  // namespace quorivane
