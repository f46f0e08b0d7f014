// read_text_file and write_text_file: the whole UTF-8 text of one file.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "platform/file_handle.h"

namespace sarvex {

// What a transport that sends a large reply's text as a file offers read_text_file (the Linux
// host's sealed memory files): the file's bytes are copied into one inside the system and never
// pass through the program's memory. For files of at least `at_least` bytes; `make` gives an empty
// reply file, `file` the file in it to copy into, and `seal` closes it to any change and gives its
// bytes, mapped while the reply file lives. Errors are their system's text.
struct ReplyFiles {
  std::uint64_t at_least = 0;
  std::expected<std::shared_ptr<ReplyFile>, std::string> (*make)() = nullptr;
  const platform::FileHandle& (*file)(const ReplyFile& reply) = nullptr;
  std::expected<std::string_view, std::string> (*seal)(ReplyFile& reply) = nullptr;
};

}  // namespace sarvex

namespace sarvex::commands {

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

CommandResult read_text_file(CommandCall& call);
// read_text_file's reading of one file, for every command that hands a file's text to the page:
// the whole of it, which must be UTF-8. The error is the reply's text.
std::expected<std::string, std::string> read_utf8_file(std::string_view path);
CommandResult write_text_file(CommandCall& call);

}  // namespace sarvex::commands
