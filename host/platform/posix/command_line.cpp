#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command_line.h"

namespace sarvex::platform {

// The arguments as the kernel holds them for this process, whatever the toolkit later did to
// the argv array it was given.
std::vector<std::string> program_arguments() {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return posix_program_arguments(bytes);
}

}  // namespace sarvex::platform
