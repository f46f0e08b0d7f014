#include <windows.h>
#include <shlobj.h>
#include <aclapi.h>

#include <algorithm>
#include <string>

#include "platform/folders.h"
#include "platform/native_files.h"
#include "platform/native_os.h"
#include "platform/paths.h"
#include "platform/win32/internal.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

using win32::kShareAll;
using win32::last_error;

constexpr DWORD kMaxIo = 1u << 30;

SysResult<void> set_file_info(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LONGLONG value) {
  // FILE_ALLOCATION_INFO and FILE_END_OF_FILE_INFO are both one LARGE_INTEGER.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = value;
  if (!SetFileInformationByHandle(file, kind, &info, sizeof info)) return std::unexpected(last_error());
  return {};
}

// A link or junction, or what cannot be told from one.
bool is_reparse_point(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

namespace native {

SysResult<ReadSource> open_for_read(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  FileHandle file(CreateFileW(system_path->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::unexpected(last_error());
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  return ReadSource{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

SysResult<std::size_t> read_at(const FileHandle& file, char* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kMaxIo));
  if (!ReadFile(file.get(), data, want, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(last_error());
  }
  return static_cast<std::size_t>(got);
}

SysResult<std::size_t> os::copy_at(const FileHandle&, std::uint64_t, const FileHandle&, std::uint64_t, std::size_t) {
  return 0;  // copied through memory
}

// Block cloning exists on ReFS only (FSCTL_DUPLICATE_EXTENTS_TO_FILE); NTFS, the volume people
// keep documents on, has none: copied.
bool clone_whole(const FileHandle&, const FileHandle&) { return false; }

std::optional<std::uint64_t> next_data(const FileHandle&, std::uint64_t) { return std::nullopt; }
std::optional<std::uint64_t> next_hole(const FileHandle&, std::uint64_t) { return std::nullopt; }

std::uint64_t allocated_size(const FileHandle& file) {
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info)) return 0;
  return static_cast<std::uint64_t>(std::min(info.AllocationSize.QuadPart, info.EndOfFile.QuadPart));
}

// The volume is named by the file's own final path: the space free to this user there.
std::optional<std::uint64_t> free_space(const FileHandle& file) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file.get(), path.data(), static_cast<DWORD>(path.size()), 0);
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  const auto slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return std::nullopt;
  path.resize(slash + 1);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

SysResult<FileHandle> os::create_new(std::string_view path, bool visible) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  FileHandle file(CreateFileW(system_path->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              visible ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return std::unexpected(last_error());
  return file;
}

SysResult<FileHandle> open_existing(std::string_view path, bool write, bool follow_links) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  FileHandle file(CreateFileW(system_path->c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, kShareAll,
                              nullptr, OPEN_EXISTING, follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::unexpected(last_error());
  if (!follow_links && is_reparse_point(file.get()))  // the link itself was opened: refused, never used
    return std::unexpected(SysError::os(ERROR_CANT_ACCESS_FILE));
  return file;
}

// Shares nothing, as create_new: while another handle holds the file, the open itself is refused
// with a sharing violation.
SysResult<FileHandle> open_held(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  FileHandle file(CreateFileW(system_path->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::unexpected(last_error());
  if (is_reparse_point(file.get())) return std::unexpected(SysError::os(ERROR_CANT_ACCESS_FILE));
  return file;
}

// Without MOVEFILE_REPLACE_EXISTING nothing at `to` is replaced, a link included; without
// MOVEFILE_COPY_ALLOWED another volume is refused (ERROR_NOT_SAME_DEVICE).
SysResult<void> os::move_new(std::string_view from, std::string_view to) {
  auto source = native_path(from);
  if (!source) return std::unexpected(source.error());
  auto destination = native_path(to);
  if (!destination) return std::unexpected(destination.error());
  if (!MoveFileExW(source->c_str(), destination->c_str(), 0)) return std::unexpected(last_error());
  return {};
}

// Entries live in the user's own local application-data folder; the owner is checked still, as
// the user or the owner the user's token gives new files (the Administrators group when elevated).
bool is_own_file(const FileHandle& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool own = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      alignas(void*) unsigned char buffer[256];  // a SID takes at most 68 bytes
      DWORD used = 0;
      if (!GetTokenInformation(token, kind, buffer, sizeof buffer, &used)) continue;
      PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                   : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
      own = own || EqualSid(owner, sid);
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return own;
}

SysResult<FileIdentity> identity_of(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error());
  return FileIdentity{{info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0}};
}

SysResult<std::uint64_t> size_of(const FileHandle& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

// The name is opened itself (a link is not followed) and removed through that handle, once it is
// seen to be the file: what was put there meanwhile stays.
void os::remove_if_same(std::string_view path, const FileIdentity& identity) {
  auto system_path = native_path(path);
  if (!system_path) return;
  const FileHandle file(CreateFileW(system_path->c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || is_reparse_point(file.get())) return;
  const auto found = identity_of(file);
  if (!found || *found != identity) return;
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// Under the user's local application-data folder, whose access list already admits only the user
// and the system: the folder is checked to be a folder, not a link or junction.
SysResult<void> make_private_folder(std::string_view path) {
  if (auto made = create_folder_tree(path); !made) return made;
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  const FileHandle folder(CreateFileW(system_path->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return std::unexpected(last_error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag))
    return std::unexpected(last_error());
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return std::unexpected(SysError::os(ERROR_CANT_ACCESS_FILE));
  return {};
}

SysResult<void> flush(const FileHandle& file) {
  if (!FlushFileBuffers(file.get())) return std::unexpected(last_error());
  return {};
}

SysResult<WriteTarget> os::open_for_write(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  // Read access too, for the backup. A file the user may write but not read, or that another
  // program holds sharing writing but not reading, is opened for writing only, as a plain write
  // would open it: written without a backup.
  FileHandle file(CreateFileW(system_path->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  bool readable = true;
  if (!file) {
    const ErrorKind kind = last_error().kind;
    if (kind == ErrorKind::access_denied || kind == ErrorKind::sharing_violation) {
      file.reset(CreateFileW(system_path->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
      readable = false;
    }
  }
  if (!file) return std::unexpected(last_error());

  WriteTarget target;
  target.created = GetLastError() != ERROR_ALREADY_EXISTS;
  target.readable = readable;
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  target.file = std::move(file);
  target.old_size = static_cast<std::uint64_t>(size.QuadPart);
  return target;
}

// The allocation only grows here: it is asked for the new length when that is more than the file has.
SysResult<bool> os::reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size) {
  if (new_size <= old_size) return true;
  auto reserved = set_file_info(file.get(), FileAllocationInfo, static_cast<LONGLONG>(new_size));
  if (reserved) return true;
  if (reserved.error().kind == ErrorKind::disk_full) return std::unexpected(reserved.error());
  return false;  // not supported here (Wine answers 120): write without a reservation
}

SysResult<std::size_t> os::write_at(const FileHandle& file, const char* data, std::size_t size,
                                std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kMaxIo));
  if (!WriteFile(file.get(), data, want, &put, &at)) return std::unexpected(last_error());
  return static_cast<std::size_t>(put);
}

// The allocation size only cuts: set_end follows it in any case.
SysResult<void> os::set_allocation(const FileHandle& file, std::uint64_t length) {
  return set_file_info(file.get(), FileAllocationInfo, static_cast<LONGLONG>(length));
}

SysResult<void> os::set_end(const FileHandle& file, std::uint64_t length) {
  return set_file_info(file.get(), FileEndOfFileInfo, static_cast<LONGLONG>(length));
}

SysResult<std::string> absolute_path(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(system_path->data()), system_path->size()));
}

// LOCALAPPDATA names the folder in every session; the known-folder call covers a process started
// without it.
std::optional<std::string> state_home() {
  std::wstring folder(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
  }
  if (length > 0 && length < folder.size()) {
    folder.resize(length);
  } else {
    PWSTR known = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) return std::nullopt;
    folder = known;
    CoTaskMemFree(known);
  }
  const std::string utf8 = text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(folder.data()), folder.size()));
  if (root_length(utf8, PathStyle::win32) <= 2) return std::nullopt;  // not an absolute path
  return utf8;
}

std::optional<std::string> documents_home() {
  PWSTR known = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known))) return std::nullopt;
  const std::wstring folder = known;
  CoTaskMemFree(known);
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(folder.data()), folder.size()));
}

void os::remove(std::string_view path) {
  if (auto system_path = native_path(path)) DeleteFileW(system_path->c_str());
}

// Through the handle: no other open of the name could be made while we hold it.
void os::remove_held(const FileHandle& file, std::string_view) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// The handle names the file itself, wherever a link led: that name is the one removed (the file
// goes once the handle closes, since it was opened sharing deletion).
void os::remove_created(const FileHandle& file, std::string_view path) {
  std::wstring final_path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                 static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
  if (length > 0 && length < final_path.size() && DeleteFileW(final_path.c_str())) return;
  os::remove(path);
}

}  // namespace native
}  // namespace sarvex::platform
