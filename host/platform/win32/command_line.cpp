/*
 * Passes the process's raw UTF-16 command line to win32_program_arguments for splitting.
 */
#include <windows.h>

#include "platform/command_line.h"

namespace sarvex::platform {

std::vector<std::string> program_arguments() {
  return win32_program_arguments(reinterpret_cast<const char16_t*>(GetCommandLineW()));
}

}  // namespace sarvex::platform
