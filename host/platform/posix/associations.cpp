#include <fcntl.h>
#include <gio/gio.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The application GIO opens `type` with now, by its desktop id; nothing when none handles it.
std::optional<std::string> default_application(std::string_view type) {
  GAppInfo* application = g_app_info_get_default_for_type(std::string(type).c_str(), FALSE);
  if (!application) return std::nullopt;
  std::optional<std::string> id;
  if (const char* found = g_app_info_get_id(application)) id = found;
  g_object_unref(application);
  return id;
}

// Keeps the application each type opens with now as the user's default, before an entry of ours
// could take its place; a type that no other application opens gets nothing. The user's
// mimeapps.list is left untouched when it already says so.
SysResult<void> keep_default_applications(std::string_view own_id) {
  std::vector<std::pair<std::string_view, std::string>> kept;
  for (const std::string_view type : kAssociatedMimeTypes) {
    auto application = default_application(type);
    if (application && *application != own_id) kept.emplace_back(type, std::move(*application));
  }
  if (kept.empty()) return {};
  const auto config = xdg_base_folder(std::getenv("XDG_CONFIG_HOME"), posix::user_home(), ".config");
  if (!config) return std::unexpected(SysError::os(ENOENT));
  const std::string path = *config + "/mimeapps.list";
  auto current = read_file(path);
  if (!current && current.error().kind != ErrorKind::not_found) return std::unexpected(current.error());
  const std::string before = current ? std::move(*current) : std::string();
  std::string after = before;
  for (const auto& [type, application] : kept) after = with_default_application(after, type, application);
  if (after == before) return {};
  if (auto made = create_folder_tree(*config); !made) return std::unexpected(made.error());
  return write_file(path, after);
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
  const std::string own_id = name + ".desktop";
  if (auto kept = keep_default_applications(own_id); !kept) return std::unexpected(kept.error());
  const std::string applications = *home + "/applications";
  if (auto made = create_folder_tree(applications); !made) return std::unexpected(made.error());
  if (auto written = write_file(applications + "/" + own_id, desktop_entry(*path)); !written)
    return std::unexpected(written.error());
  run_if_present("update-desktop-database", applications);
  return Executable{std::move(*path), name};
}

}  // namespace sarvex::platform
