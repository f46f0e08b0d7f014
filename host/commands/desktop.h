// open_from_arg and associate_files: the file named on the command line, and the per-user file
// associations that make the desktop start the program with such a file.
#pragma once

#include <string_view>

#include "bridge/call.h"

namespace sarvex::commands {

CommandResult open_from_arg(CommandCall& call);
CommandResult associate_files(CommandCall& call);

// "Fichiers associés à NAME (PATH) : .table.md, .md, .csv, .tsv"
std::string association_confirmation(std::string_view executable_name, std::string_view executable_path);

}  // namespace sarvex::commands
