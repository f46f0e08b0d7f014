// The process's own command line, read afresh on every call: nothing is kept from start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarvex::platform {

// The arguments after the program's name, as the system holds them now, in UTF-8. An argument
// that is not valid text (an unpaired surrogate on Windows, ill-formed UTF-8 on Linux) is left
// out: it could not travel to the page as a path that names the same file.
std::vector<std::string> program_arguments();

// Splits a Windows command line into its arguments, the program's name first:
// - the name ends at the first space or tab, or, when it starts with a double quote, at the next
//   double quote (the quotes dropped); backslashes are plain characters in it;
// - the other arguments are separated by spaces and tabs outside quotes; an unescaped double
//   quote switches quoting and is dropped; 2n backslashes before a double quote give n
//   backslashes and the quote acts as a quote, 2n+1 give n backslashes and a literal quote;
//   other backslashes are literal; inside quotes "" gives one literal double quote.
std::vector<std::u16string> split_win32_command_line(std::u16string_view line);

// program_arguments() from the text each system gives: the UTF-16 command line on Windows, the
// NUL-terminated argument strings of /proc/self/cmdline on Linux.
std::vector<std::string> win32_program_arguments(std::u16string_view command_line);
std::vector<std::string> posix_program_arguments(std::string_view cmdline);

}  // namespace sarvex::platform
