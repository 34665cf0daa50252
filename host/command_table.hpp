#pragma once
// The commands the page can call: their names, argument keys and typed bodies. What a command
// is: command.hpp; how its arguments are read and its answer written: command_codec.hpp.
#include "host/command.hpp"
#include "host/command_codec.hpp"

namespace quorivane {

// The application's commands.
CommandTable command_table();

}  // namespace quorivane
