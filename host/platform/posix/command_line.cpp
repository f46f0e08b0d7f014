#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command_line.h"
#include "platform/file_handle.h"

namespace sarvex::platform {

// The arguments as the kernel holds them for this process, whatever the toolkit later did to
// the argv array it was given.
std::vector<std::string> program_arguments() {
  const FileHandle file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!file) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return posix_program_arguments(bytes);
}

}  // namespace sarvex::platform
