/*
 * Finds the type behind a path, walks a folder's entries and makes single folders. The walk gives
 * the visitor a name with the type of the entry itself, so a link shows as a link, whereas
 * file_type_followed reports what the link leads to.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/posix/internal.h"
#include "platform/paths.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

FileType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return FileType::folder;
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISLNK(mode)) return FileType::link;
  return FileType::other;  // FIFOs, sockets and devices
}

// The entry itself, links not followed: d_type when the file system gives it, lstat otherwise.
std::optional<FileType> entry_type(DIR* folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return FileType::regular;
    case DT_DIR: return FileType::folder;
    case DT_LNK: return FileType::link;
    case DT_UNKNOWN: break;
    default: return FileType::other;
  }
  // The name is looked up relative to the open folder, so renaming the folder during the walk does
  // no harm.
  struct stat st;
  if (::fstatat(::dirfd(folder), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return type_of_mode(st.st_mode);
}

}  // namespace

// A link whose target is gone fails with ENOENT.
SysResult<FileType> file_type_followed(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  struct stat st;
  if (::stat(system_path->c_str(), &st) != 0) return std::unexpected(SysError::os(errno));
  return type_of_mode(st.st_mode);
}

SysResult<void> for_each_entry(std::string_view folder, EntryVisitor visit) {
  auto system_path = native_path(folder);
  if (!system_path) return std::unexpected(system_path.error());
  const posix::ScopedDir dir(::opendir(system_path->c_str()));
  if (!dir) return std::unexpected(SysError::os(errno));
  std::string lossy;
  for (;;) {
    // readdir returns null both at the end and on failure, and only a failure sets errno. The
    // reset is repeated because entry_type or the visitor may have changed it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const auto type = entry_type(dir.get(), *entry);
    if (!type) continue;  // gone since the enumeration saw it
    if (text::is_valid_utf8(name)) {
      visit(name, *type);
    } else {
      // The visitor then gets an altered name, which may not lead back to the entry.
      lossy = text::utf8_lossy(name);
      visit(lossy, *type);
    }
  }
  const int error = errno;  // 0 at the end of the folder
  // By now the visitor has already seen the entries read before the failure.
  if (error != 0) return std::unexpected(SysError::os(error));
  return {};
}

namespace native {

SysResult<void> make_folder(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  // The umask narrows 0777. An existing name fails with EEXIST, a missing parent with ENOENT.
  if (::mkdir(system_path->c_str(), 0777) != 0) return std::unexpected(SysError::os(errno));
  return {};
}

}  // namespace native
}  // namespace sarvex::platform
