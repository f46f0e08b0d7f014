// The portable half of the command line: the Windows splitting rules and the choice of the
// arguments that are valid text.
#include "platform/command_line.h"

#include "text/utf.h"

namespace sarvex::platform {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program's name: up to the first blank, or quoted up to the next quote. Returns where the
// rest of the line begins.
std::size_t take_program_name(std::u16string_view line, std::u16string& name) {
  if (!line.empty() && line[0] == u'"') {
    const std::size_t close = line.find(u'"', 1);
    name = line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
    return close == std::u16string_view::npos ? line.size() : close + 1;
  }
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  name = line.substr(0, end);
  return end;
}

}  // namespace

std::vector<std::u16string> split_win32_command_line(std::u16string_view line) {
  std::vector<std::u16string> arguments(1);
  std::size_t i = take_program_name(line, arguments[0]);

  std::u16string current;
  bool started = false;  // "" makes an empty argument, so an argument exists once anything is seen
  bool quoted = false;
  std::size_t backslashes = 0;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'\\') {
      ++backslashes;
      started = true;
      continue;
    }
    if (c == u'"') {
      current.append(backslashes / 2, u'\\');
      if (backslashes % 2 == 1) {
        current.push_back(u'"');
      } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        current.push_back(u'"');
        ++i;
      } else {
        quoted = !quoted;
      }
      backslashes = 0;
      started = true;
      continue;
    }
    current.append(backslashes, u'\\');
    backslashes = 0;
    if (is_blank(c) && !quoted) {
      if (started) arguments.push_back(std::move(current));
      current.clear();
      started = false;
      continue;
    }
    current.push_back(c);
    started = true;
  }
  current.append(backslashes, u'\\');
  if (started) arguments.push_back(std::move(current));
  return arguments;
}

std::vector<std::string> win32_program_arguments(std::u16string_view command_line) {
  const std::vector<std::u16string> split = split_win32_command_line(command_line);
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < split.size(); ++i) {
    std::string utf8 = text::utf16_to_utf8(split[i]);
    if (text::utf8_to_utf16(utf8) != split[i]) continue;  // an unpaired surrogate became U+FFFD
    arguments.push_back(std::move(utf8));
  }
  return arguments;
}

std::vector<std::string> posix_program_arguments(std::string_view cmdline) {
  std::vector<std::string> arguments;
  bool program_name = true;
  while (!cmdline.empty()) {
    const std::size_t end = cmdline.find('\0');
    const std::string_view argument = cmdline.substr(0, end);
    cmdline.remove_prefix(end == std::string_view::npos ? cmdline.size() : end + 1);
    if (program_name) {
      program_name = false;
      continue;
    }
    if (text::is_valid_utf8(argument)) arguments.emplace_back(argument);
  }
  return arguments;
}

}  // namespace sarvex::platform
