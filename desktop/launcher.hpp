#pragma once
// Starting other programs (file managers, text editors) that outlive the call.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorivane {

// Starts `program`, looked up by name in PATH, with `arguments`. The child inherits the
// standard streams and is not waited for; it is collected in the background once it ends.
// Fails with the system error text when the program cannot be started.
std::expected<void, std::string> launch(std::string_view program,
                                        std::span<const std::string> arguments);

}  // namespace quorivane
