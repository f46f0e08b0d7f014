#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/posix/internal.h"
#include "platform/posix/paths.h"

namespace sarvex::platform {
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Only regular files are read or written: a FIFO would block the window until a writer comes,
// a device such as /dev/zero would never end.
SysResult<void> require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::unexpected(SysError::os(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(SysError::os(EINVAL));
  return {};
}

// The type is judged before opening, so that a FIFO is never opened: opening one would release a
// writer blocked on it or end a reader's wait. The handle is judged again, for what may have been
// put at the path in between; the non-blocking open keeps that case from hanging.
SysResult<int> open_regular(const char* path, int flags, mode_t mode = 0) {
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  }
  posix::ScopedFd fd(::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(SysError::os(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

// A file-size limit (RLIMIT_FSIZE) must come back as EFBIG, not kill the process with SIGXFSZ.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::uint64_t length_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

namespace native {

SysResult<ReadSource> open_for_read(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  auto fd = open_regular(native_path->c_str(), O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return ReadSource{*fd, length_of(*fd)};
}

SysResult<std::size_t> read_some(std::intptr_t handle, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_of(handle), data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(got);
  }
}

SysResult<std::size_t> read_at(std::intptr_t handle, char* data, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd_of(handle), data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(got);
  }
}

SysResult<std::size_t> copy_at(std::intptr_t from, std::uint64_t from_offset, std::intptr_t to,
                               std::uint64_t to_offset, std::size_t size) {
  auto in = static_cast<off_t>(from_offset);
  auto out = static_cast<off_t>(to_offset);
  for (;;) {
    const ssize_t copied = ::copy_file_range(fd_of(from), &in, fd_of(to), &out, size, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied >= 0) return static_cast<std::size_t>(copied);
    // Not between these file systems or not on this kernel: the caller copies through memory.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
    return std::unexpected(SysError::os(errno));
  }
}

std::optional<std::uint64_t> next_data(std::intptr_t handle, std::uint64_t offset) {
  const off_t data = ::lseek(fd_of(handle), static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return static_cast<std::uint64_t>(data);
  if (errno == ENXIO) return length_of(fd_of(handle));  // only a hole up to the end
  return std::nullopt;
}

SysResult<std::intptr_t> create_new(std::string_view path, bool) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  const int fd = ::open(native_path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(SysError::os(errno));
  // Nobody else has it yet but for the instant since its creation: a lock that cannot fail.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

SysResult<std::intptr_t> open_existing(std::string_view path, bool write, bool follow_links) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  auto fd = open_regular(native_path->c_str(), (write ? O_RDWR : O_RDONLY) | (follow_links ? 0 : O_NOFOLLOW));
  if (!fd) return std::unexpected(fd.error());
  return *fd;
}

// flock, not fcntl locks: those are per process, and a second descriptor of ours would drop them.
bool try_lock(std::intptr_t handle) {
  if (::flock(fd_of(handle), LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;  // a file system without locks: nothing tells, go ahead as before
}

bool is_own_file(std::intptr_t handle) {
  struct stat st;
  return ::fstat(fd_of(handle), &st) == 0 && st.st_uid == ::geteuid();
}

SysResult<FileIdentity> identity_of(std::intptr_t handle) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return std::unexpected(SysError::os(errno));
  return FileIdentity{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0}};
}

SysResult<std::uint64_t> size_of(std::intptr_t handle) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return std::unexpected(SysError::os(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// The name is looked at without following a link just before it goes: a file put there meanwhile
// by someone else stays.
void remove_if_same(std::string_view path, const FileIdentity& identity) {
  auto native_path = posix_path(path);
  if (!native_path) return;
  struct stat st;
  if (::lstat(native_path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (FileIdentity{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0}} == identity)
    ::unlink(native_path->c_str());
}

SysResult<void> make_private_folder(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  if (const auto parent = parent_path(path, PathStyle::posix)) {
    if (auto made = create_folder_tree(*parent); !made) return made;
  }
  if (::mkdir(native_path->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(SysError::os(errno));
  const posix::ScopedFd folder(::open(native_path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(SysError::os(errno));
  struct stat st;
  if (::fstat(folder.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  if (st.st_uid != ::geteuid()) return std::unexpected(SysError::os(EPERM));
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

SysResult<void> flush(std::intptr_t handle) {
  if (::fdatasync(fd_of(handle)) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

SysResult<WriteTarget> open_for_write(std::string_view path) {
  ignore_file_size_signal();
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  const char* p = native_path->c_str();

  WriteTarget target;
  // O_EXCL first tells a file created here from one that was there, so a failed write can
  // remove only what it made.
  auto fd = open_regular(p, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd) {
    target.created = true;
  } else if (fd.error().kind == ErrorKind::already_exists) {
    fd = open_regular(p, O_RDWR);
    if (!fd && fd.error().kind == ErrorKind::access_denied) {
      fd = open_regular(p, O_WRONLY);  // write-only file
    } else if (!fd && fd.error().kind == ErrorKind::not_found) {
      // A link whose target does not exist (O_EXCL refuses to follow it): the target is created.
      fd = open_regular(p, O_RDWR | O_CREAT, 0666);
      target.created = fd.has_value();
    }
  }
  if (!fd) return std::unexpected(fd.error());

  target.handle = *fd;
  target.readable = (::fcntl(*fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  target.old_size = length_of(*fd);
  return target;
}

SysResult<bool> reserve(std::intptr_t handle, std::uint64_t old_size, std::uint64_t new_size) {
  if (new_size <= old_size) return true;  // the file already has its blocks
  // KEEP_SIZE: the blocks are taken now, the file's length and content stay as they are.
  if (::fallocate(fd_of(handle), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                  static_cast<off_t>(new_size - old_size)) == 0)
    return true;
  const SysError error = SysError::os(errno);
  if (error.kind == ErrorKind::not_supported) return false;
  return std::unexpected(error);
}

SysResult<std::size_t> write_at(std::intptr_t handle, const char* data, std::size_t size,
                                std::uint64_t offset) {
  for (;;) {
    const ssize_t put = ::pwrite(fd_of(handle), data, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;  // an interrupted write is repeated
    if (put < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(put);
  }
}

SysResult<void> set_length(std::intptr_t handle, std::uint64_t length) {
  if (const auto fault = injected_error(WriteStep::set_end)) return std::unexpected(*fault);
  if (::ftruncate(fd_of(handle), static_cast<off_t>(length)) != 0)
    return std::unexpected(SysError::os(errno));
  return {};
}

void close(std::intptr_t handle) { ::close(fd_of(handle)); }

SysResult<std::string> absolute_path(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  if (path.starts_with('/')) return std::move(*native_path);
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(SysError::os(errno));
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  if (folder.back() != '/') folder += '/';
  return folder.append(path);
}

std::optional<std::string> state_home() {
  return xdg_base_folder(std::getenv("XDG_STATE_HOME"), posix::user_home(), ".local/state");
}

void remove(std::string_view path) {
  if (auto native_path = posix_path(path)) ::unlink(native_path->c_str());
}

// The file itself, wherever a link led: the name given, or the one a link there leads to, if it
// still stands for the file the descriptor holds. Nothing else is removed.
void remove_created(std::intptr_t handle, std::string_view path) {
  const auto identity = identity_of(handle);
  auto native_path = posix_path(path);
  if (!identity || !native_path) return;
  struct stat st;
  if (::lstat(native_path->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(native_path->c_str(), nullptr);
    if (resolved == nullptr) return;
    native_path = std::string(resolved);
    std::free(resolved);
  }
  remove_if_same(*native_path, *identity);
}

}  // namespace native
}  // namespace sarvex::platform
