#pragma once
// Starting other programs (file managers, text editors) that outlive the call.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quorivane {

// Told once, on a thread of the launcher's, when a started program has ended: whether it
// exited with status 0 (a non-zero status or a signal is `false`).
using ProgramEnded = std::function<void(bool ended_well)>;

// Starts `program`, looked up by name in PATH, with `arguments`. The child inherits the
// standard streams and is not waited for; it is collected in the background once it ends,
// and then `ended` (when given) is told how. Fails with the system error text when the
// program cannot be started; `ended` is then never told.
std::expected<void, std::string> launch(std::string_view program,
                                        std::span<const std::string> arguments,
                                        ProgramEnded ended = {});

}  // namespace quorivane
