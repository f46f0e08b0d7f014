#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>  // FICLONE
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>  // renameat2

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/folders.h"
#include "platform/native_files.h"
#include "platform/native_os.h"
#include "platform/posix/internal.h"
#include "platform/paths.h"

namespace sarvex::platform {
namespace {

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
SysResult<FileHandle> open_regular(const char* path, int flags, mode_t mode = 0) {
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  }
  FileHandle fd(::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(SysError::os(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A file-size limit (RLIMIT_FSIZE) must come back as EFBIG, not kill the process with SIGXFSZ.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::uint64_t length_of(const FileHandle& file) {
  struct stat st;
  return ::fstat(file.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

namespace native {

SysResult<ReadSource> open_for_read(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  auto file = open_regular(system_path->c_str(), O_RDONLY);
  if (!file) return std::unexpected(file.error());
  const std::uint64_t size = length_of(*file);
  return ReadSource{std::move(*file), size};
}

SysResult<std::size_t> read_at(const FileHandle& file, char* data, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(file.get(), data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(got);
  }
}

namespace {

bool unavailable(int error) { return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// sendfile copies between files of any two file systems (a disk's and a memory file's), writing at
// the destination's own position.
SysResult<std::size_t> send_at(const FileHandle& from, off_t in, const FileHandle& to, off_t out, std::size_t size) {
  if (::lseek(to.get(), out, SEEK_SET) < 0) return std::unexpected(SysError::os(errno));
  for (;;) {
    const ssize_t sent = ::sendfile(to.get(), from.get(), &in, size);
    if (sent < 0 && errno == EINTR) continue;
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (unavailable(errno)) return 0;  // the caller copies through memory
    return std::unexpected(SysError::os(errno));
  }
}

}  // namespace

SysResult<std::size_t> os::copy_at(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                               std::uint64_t to_offset, std::size_t size) {
  auto in = static_cast<off_t>(from_offset);
  auto out = static_cast<off_t>(to_offset);
  for (;;) {
    const ssize_t copied = ::copy_file_range(from.get(), &in, to.get(), &out, size, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied >= 0) return static_cast<std::size_t>(copied);
    // Not between these file systems, or not on this kernel.
    if (unavailable(errno)) return send_at(from, in, to, out, size);
    return std::unexpected(SysError::os(errno));
  }
}

bool clone_whole(const FileHandle& from, const FileHandle& to) {
  return ::ioctl(to.get(), FICLONE, from.get()) == 0;
}

std::uint64_t allocated_size(const FileHandle& file) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return 0;
  return std::min(static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::uint64_t> free_space(const FileHandle& file) {
  struct statvfs vfs;
  if (::fstatvfs(file.get(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<std::uint64_t> next_hole(const FileHandle& file, std::uint64_t offset) {
  const off_t hole = ::lseek(file.get(), static_cast<off_t>(offset), SEEK_HOLE);
  if (hole >= 0) return static_cast<std::uint64_t>(hole);
  return std::nullopt;
}

std::optional<std::uint64_t> next_data(const FileHandle& file, std::uint64_t offset) {
  const off_t data = ::lseek(file.get(), static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return static_cast<std::uint64_t>(data);
  if (errno == ENXIO) return length_of(file);  // only a hole up to the end
  return std::nullopt;
}

// The file is made unnamed in its folder (O_TMPFILE), locked, and only then given its name, which
// must be free (a link there is not followed): no one can open it before it is held. Where the
// file system makes no unnamed files, it is created by name and locked at once.
SysResult<FileHandle> os::create_new(std::string_view path, bool) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  const auto folder = parent_path(*system_path, PathStyle::posix);
  const std::string folder_path = folder && !folder->empty() ? std::string(*folder) : std::string(path.starts_with('/') ? "/" : ".");
  FileHandle unnamed(::open(folder_path.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  if (unnamed) {
    ::flock(unnamed.get(), LOCK_EX | LOCK_NB);
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, system_path->c_str(), AT_SYMLINK_FOLLOW) == 0) return unnamed;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return std::unexpected(SysError::os(errno));
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::unexpected(SysError::os(errno));
  }
  FileHandle file(::open(system_path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(SysError::os(errno));
  ::flock(file.get(), LOCK_EX | LOCK_NB);
  return file;
}

SysResult<FileHandle> open_existing(std::string_view path, bool write, bool follow_links) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  return open_regular(system_path->c_str(), (write ? O_RDWR : O_RDONLY) | (follow_links ? 0 : O_NOFOLLOW));
}

// flock, not fcntl locks: those are per process, and a second descriptor of ours would drop them.
// Held elsewhere: the sharing violation Windows gives. A file system without locks tells nothing:
// the file is used as before.
SysResult<FileHandle> open_held(std::string_view path) {
  auto file = open_existing(path, true, false);
  if (!file) return file;
  if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return std::unexpected(SysError{EWOULDBLOCK, ErrorKind::sharing_violation, {}});
  return file;
}

// RENAME_NOREPLACE where the file system has it; else a second name that cannot replace anything,
// then the first name removed.
SysResult<void> os::move_new(std::string_view from, std::string_view to) {
  auto source = native_path(from);
  if (!source) return std::unexpected(source.error());
  auto destination = native_path(to);
  if (!destination) return std::unexpected(destination.error());
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, destination->c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(SysError::os(errno));
  if (::link(source->c_str(), destination->c_str()) != 0) return std::unexpected(SysError::os(errno));
  ::unlink(source->c_str());
  return {};
}

bool is_own_file(const FileHandle& file) {
  struct stat st;
  return ::fstat(file.get(), &st) == 0 && st.st_uid == ::geteuid();
}

SysResult<FileIdentity> identity_of(const FileHandle& file) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  return FileIdentity{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0}};
}

SysResult<std::uint64_t> size_of(const FileHandle& file) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// The name is looked at without following a link just before it goes: a file put there meanwhile
// by someone else stays.
void os::remove_if_same(std::string_view path, const FileIdentity& identity) {
  auto system_path = native_path(path);
  if (!system_path) return;
  struct stat st;
  if (::lstat(system_path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (FileIdentity{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0}} == identity)
    ::unlink(system_path->c_str());
}

SysResult<void> make_private_folder(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  if (const auto parent = parent_path(path, PathStyle::posix)) {
    if (auto made = create_folder_tree(*parent); !made) return made;
  }
  if (::mkdir(system_path->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(SysError::os(errno));
  const FileHandle folder(::open(system_path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(SysError::os(errno));
  struct stat st;
  if (::fstat(folder.get(), &st) != 0) return std::unexpected(SysError::os(errno));
  if (st.st_uid != ::geteuid()) return std::unexpected(SysError::os(EPERM));
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

SysResult<void> flush(const FileHandle& file) {
  if (::fdatasync(file.get()) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

SysResult<WriteTarget> os::open_for_write(std::string_view path) {
  ignore_file_size_signal();
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  const char* p = system_path->c_str();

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

  target.readable = (::fcntl(fd->get(), F_GETFL) & O_ACCMODE) == O_RDWR;
  target.old_size = length_of(*fd);
  target.file = std::move(*fd);
  return target;
}

SysResult<bool> os::reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size) {
  if (new_size <= old_size) return true;  // the file already has its blocks
  // KEEP_SIZE: the blocks are taken now, the file's length and content stay as they are.
  if (::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                  static_cast<off_t>(new_size - old_size)) == 0)
    return true;
  const SysError error = SysError::os(errno);
  if (error.kind == ErrorKind::not_supported) return false;
  return std::unexpected(error);
}

SysResult<std::size_t> os::write_at(const FileHandle& file, const char* data, std::size_t size,
                                std::uint64_t offset) {
  for (;;) {
    const ssize_t put = ::pwrite(file.get(), data, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;  // an interrupted write is repeated
    if (put < 0) return std::unexpected(SysError::os(errno));
    return static_cast<std::size_t>(put);
  }
}

SysResult<void> os::set_end(const FileHandle& file, std::uint64_t length) {
  if (::ftruncate(file.get(), static_cast<off_t>(length)) != 0)
    return std::unexpected(SysError::os(errno));
  return {};
}

SysResult<std::string> absolute_path(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  if (path.starts_with('/')) return std::move(*system_path);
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

// The user-dirs file's line is XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path; a documents
// folder set to the home folder itself is not one (the user turned the folder off).
std::optional<std::string> documents_home() {
  const char* home = posix::user_home();
  if (const char* set = std::getenv("XDG_DOCUMENTS_DIR"); set != nullptr && set[0] == '/') return std::string(set);
  std::string value;
  if (const auto config = xdg_base_folder(std::getenv("XDG_CONFIG_HOME"), home, ".config")) {
    if (std::FILE* file = std::fopen((*config + "/user-dirs.dirs").c_str(), "re")) {
      char line[4096];
      while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string_view text(line);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (!text.starts_with(key)) continue;
        text.remove_prefix(key.size());
        const auto end = text.find('"');
        if (end != std::string_view::npos) value = text.substr(0, end);
      }
      std::fclose(file);
    }
  }
  if (value.starts_with("$HOME/") && home != nullptr) value = std::string(home) + value.substr(5);
  if (!value.starts_with('/') || (home != nullptr && value == home)) value.clear();
  if (value.empty() && home != nullptr && home[0] == '/') value = std::string(home) + "/Documents";
  if (value.empty()) return std::nullopt;
  return value;
}

void os::remove(std::string_view path) {
  if (auto system_path = native_path(path)) ::unlink(system_path->c_str());
}

void os::remove_held(const FileHandle&, std::string_view path) { os::remove(path); }

// The file itself, wherever a link led: the name given, or the one a link there leads to, if it
// still stands for the file the descriptor holds. Nothing else is removed.
void os::remove_created(const FileHandle& file, std::string_view path) {
  const auto identity = identity_of(file);
  auto system_path = native_path(path);
  if (!identity || !system_path) return;
  struct stat st;
  if (::lstat(system_path->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(system_path->c_str(), nullptr);
    if (resolved == nullptr) return;
    system_path = std::string(resolved);
    std::free(resolved);
  }
  os::remove_if_same(*system_path, *identity);
}

}  // namespace native
}  // namespace sarvex::platform
