#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/posix/internal.h"
#include "platform/posix/paths.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

// A symbolic link is the name-surrogate case; FIFOs, sockets and devices are marked as devices.
FileAttributes attributes_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return {kAttributeDirectory, 0};
  if (S_ISREG(mode)) return {0, 0};
  if (S_ISLNK(mode)) return {kAttributeReparsePoint, kReparseTagSymlink};
  return {kAttributeDevice, 0};
}

// The entry itself, links not followed: d_type when the file system gives it, lstat otherwise.
std::optional<FileAttributes> entry_attributes(DIR* folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return FileAttributes{0, 0};
    case DT_DIR: return FileAttributes{kAttributeDirectory, 0};
    case DT_LNK: return FileAttributes{kAttributeReparsePoint, kReparseTagSymlink};
    case DT_UNKNOWN: break;
    default: return FileAttributes{kAttributeDevice, 0};
  }
  struct stat st;
  if (::fstatat(::dirfd(folder), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return attributes_of_mode(st.st_mode);
}

}  // namespace

SysResult<FileAttributes> attributes_followed(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  struct stat st;
  if (::stat(native_path->c_str(), &st) != 0) return std::unexpected(SysError::os(errno));
  return attributes_of_mode(st.st_mode);
}

SysResult<void> for_each_entry(std::string_view folder, EntryVisitor visit) {
  auto native_path = posix_path(folder);
  if (!native_path) return std::unexpected(native_path.error());
  const posix::ScopedDir dir(::opendir(native_path->c_str()));
  if (!dir) return std::unexpected(SysError::os(errno));
  std::string lossy;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const auto attributes = entry_attributes(dir.get(), *entry);
    if (!attributes) continue;  // gone since the enumeration saw it
    if (text::is_valid_utf8(name)) {
      visit(name, *attributes);
    } else {
      lossy = text::utf8_lossy(name);
      visit(lossy, *attributes);
    }
  }
  const int error = errno;  // 0 at the end of the folder
  if (error != 0) return std::unexpected(SysError::os(error));
  return {};
}

namespace native {

SysResult<void> make_folder(std::string_view path) {
  auto native_path = posix_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  if (::mkdir(native_path->c_str(), 0777) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

}  // namespace native
}  // namespace sarvex::platform
