// read_text_file and write_text_file: the whole UTF-8 text of one file.
#pragma once

#include "bridge/call.h"

namespace sarvex::commands {

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

CommandResult read_text_file(CommandCall& call);
CommandResult write_text_file(CommandCall& call);

}  // namespace sarvex::commands
