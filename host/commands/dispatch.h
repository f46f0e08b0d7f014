// The program's commands: one table that names them, says where each runs, and gives its handler.
// The dispatcher and the program's permission list are both read from it.
#pragma once

#include <span>
#include <string_view>

#include "bridge/call.h"

namespace sarvex {

// Runs one call that passed the access check. `yes` when the name is one of the program's
// commands: the reply has then been sent, or a task owns the call. `no` for any other name: the
// call is left untouched and unanswered, for the bridge to answer "Command NAME not found".
Handled dispatch_command(CommandCall&& call);

// The names of the program's commands, in the table's order.
std::span<const std::string_view> program_command_names();

// A command and the arguments it takes, as the keys of its JSON object ("{}": none).
struct CommandSignature {
  std::string_view name;
  std::string_view args;
};

// Every command's signature, in the table's order.
std::span<const CommandSignature> program_command_signatures();

}  // namespace sarvex
