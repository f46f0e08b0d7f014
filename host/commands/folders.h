// list_dir, dir_exists and create_dir: browsing folders and preparing places to save in.
#pragma once

#include "bridge/call.h"

namespace sarvex::commands {

CommandResult list_dir(CommandCall& call);
CommandResult dir_exists(CommandCall& call);
CommandResult create_dir(CommandCall& call);

}  // namespace sarvex::commands
