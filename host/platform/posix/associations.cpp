#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/associations.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/posix/internal.h"
#include "text/utf.h"

extern char** environ;

namespace sarvex::platform {
namespace {

SysResult<std::string> executable_path() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::unexpected(SysError::os(errno));
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> data_home() { return user_data_home(std::getenv("XDG_DATA_HOME"), posix::user_home()); }

// Runs a cache tool if it is installed, quietly, and waits for it; its outcome changes nothing:
// desktops also read the entries themselves.
void run_if_present(const char* tool, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(tool), const_cast<char*>("-q"), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

SysResult<Executable> associate_running_executable() {
  auto path = executable_path();
  if (!path) return std::unexpected(path.error());
  // A desktop entry is UTF-8 text: a path in another encoding could not be written faithfully.
  if (!text::is_valid_utf8(*path)) return std::unexpected(SysError::os(EILSEQ));
  const std::string name = path->substr(path->rfind('/') + 1);

  const auto home = data_home();
  if (!home) return std::unexpected(SysError::os(ENOENT));
  const std::string applications = *home + "/applications";
  if (auto made = create_folder_tree(applications); !made) return std::unexpected(made.error());
  if (auto written = write_file(applications + "/" + name + ".desktop", desktop_entry(*path)); !written)
    return std::unexpected(written.error());
  run_if_present("update-desktop-database", applications);
  return Executable{std::move(*path), name};
}

}  // namespace sarvex::platform
