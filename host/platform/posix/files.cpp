#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/posix/internal.h"
#include "platform/posix/paths.h"

namespace sarvex::platform {
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Only regular files are read or written: a FIFO would block the window until a writer comes,
// a device such as /dev/zero would never end.
SysResult<struct stat> require_regular(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(SysError::os(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(SysError::os(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(SysError::os(EINVAL));
  return st;
}

// Opened non-blocking so that a FIFO cannot hang the open itself; regular files ignore the flag,
// but it is cleared anyway.
SysResult<int> open_regular(const char* path, int flags, mode_t mode = 0) {
  posix::ScopedFd fd(::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(SysError::os(errno));
  if (auto st = require_regular(fd.get()); !st) return std::unexpected(st.error());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

// A file-size limit (RLIMIT_FSIZE) must come back as EFBIG, not kill the process with SIGXFSZ.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

namespace native {

SysResult<ReadSource> open_for_read(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  auto fd = open_regular(native_path->c_str(), O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  struct stat st;
  ::fstat(*fd, &st);
  return ReadSource{*fd, static_cast<std::uint64_t>(st.st_size)};
}

SysResult<std::size_t> read_some(std::intptr_t handle, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_of(handle), data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(got);
  }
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
    if (!fd && fd.error().kind == ErrorKind::access_denied) fd = open_regular(p, O_WRONLY);  // write-only file
  }
  if (!fd) return std::unexpected(fd.error());

  const int flags = ::fcntl(*fd, F_GETFL);
  target.handle = *fd;
  target.readable = (flags & O_ACCMODE) == O_RDWR;
  struct stat st;
  ::fstat(*fd, &st);
  target.old_size = static_cast<std::uint64_t>(st.st_size);
  return target;
}

SysResult<void> read_exact_at(std::intptr_t handle, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_of(handle), data + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SysError::os(errno));
    if (got == 0) return std::unexpected(SysError::os(EIO));  // shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  return {};
}

SysResult<bool> reserve(std::intptr_t handle, std::uint64_t size) {
  if (size == 0) return true;
  // KEEP_SIZE: the blocks are taken now, the file's length and content stay as they are.
  if (::fallocate(fd_of(handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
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
  if (const auto fault = injected_fault(WriteStep::set_end)) return std::unexpected(fault->error);
  if (::ftruncate(fd_of(handle), static_cast<off_t>(length)) != 0)
    return std::unexpected(SysError::os(errno));
  return {};
}

void close(std::intptr_t handle) { ::close(fd_of(handle)); }

void remove(std::string_view path) {
  if (auto native_path = posix_path(path)) ::unlink(native_path->c_str());
}

}  // namespace native
}  // namespace sarvex::platform
