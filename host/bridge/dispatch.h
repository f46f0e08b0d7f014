// The command handler of the bridge: the program's commands by name.
#pragma once

#include "bridge/call.h"

namespace sarvex {

enum class Handled { no, yes };

// Runs one call that passed the access check. `yes` when the name is one of the program's
// commands: the reply has then been sent, or a task owns the call. `no` for any other name: the
// call is left untouched and unanswered, for the bridge to answer "Command NAME not found".
Handled dispatch_command(CommandCall&& call);

// The bridge's own answer to a call that no handler took.
std::string command_not_found_text(std::string_view name);

}  // namespace sarvex
