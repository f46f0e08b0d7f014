// read_text_file and write_text_file: the whole UTF-8 text of one file.
#pragma once

#include "bridge/call.h"

namespace sarvex::commands {

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

CommandResult read_text_file(CommandCall& call);
// read_text_file's reading of one file, for every command that hands a file's text to the page:
// the whole of it, which must be UTF-8. The error is the reply's text.
std::expected<std::string, std::string> read_utf8_file(std::string_view path);
CommandResult write_text_file(CommandCall& call);

}  // namespace sarvex::commands
