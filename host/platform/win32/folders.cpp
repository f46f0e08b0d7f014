/*
 * Answers what type a path has, lists a folder's entries and creates a single folder through the
 * wide-character Win32 API. Incoming paths go through native_path first, and a refusal there is
 * returned before the system is asked. A single path is typed with links followed, by handle or
 * else by its folder entry; a listing types entries from the search data alone, so a link there
 * stays a link.
 */
#include <windows.h>

#include "platform/file_handle.h"
#include "platform/folders.h"
#include "platform/win32/folders.h"
#include "platform/win32/internal.h"
#include "platform/win32_attributes.h"
#include "platform/paths.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

using win32::kShareAll;
using win32::last_error;

// No lock guards this shared hook, so it must not be replaced while another thread reads entries.
win32::FindDataHook& find_data_hook() {
  static win32::FindDataHook hook;
  return hook;
}

// Every entry the system gives passes here first (the test seam).
void found(WIN32_FIND_DATAW& data) {
  if (find_data_hook()) find_data_hook()(data);
}

// dwReserved0 has a defined meaning only for reparse points, so for other objects the tag is
// forced to 0.
Win32Attributes attributes_of(DWORD attributes, DWORD reparse_tag) {
  return {attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparse_tag : 0};
}

// Step 1: no access rights asked, backup semantics so that folders open too.
SysResult<Win32Attributes> attributes_by_handle(const std::wstring& path, bool open_reparse_point) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (open_reparse_point ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const FileHandle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error());
  // Only a reparse point needs the second query for its tag.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes_of(info.dwFileAttributes, 0);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
    return std::unexpected(last_error());
  return attributes_of(tag.FileAttributes, tag.ReparseTag);
}

// Step 2: the path's own entry in its folder.
SysResult<Win32Attributes> attributes_by_entry(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const win32::ScopedFindHandle find(
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) return std::unexpected(last_error());
  found(data);
  return attributes_of(data.dwFileAttributes, data.dwReserved0);
}

// The view points into `buffer`, so it lasts only until the next call with the same buffer.
std::string_view entry_name(const WIN32_FIND_DATAW& data, std::string& buffer) {
  const auto* name = reinterpret_cast<const char16_t*>(data.cFileName);
  buffer = text::utf16_to_utf8(std::u16string_view(name));
  return buffer;
}

}  // namespace

SysResult<FileType> file_type_followed(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  const std::wstring& p = *system_path;
  // The lambdas hold `p` by reference, which is enough because attributes_by_steps calls them
  // before it returns.
  const auto attributes = attributes_by_steps({
      .open_handle = [&p](bool open_reparse_point) { return attributes_by_handle(p, open_reparse_point); },
      .read_entry = [&p] { return attributes_by_entry(p); },
  });
  if (!attributes) return std::unexpected(attributes.error());
  return file_type_of(*attributes);
}

// The name given to `visit` is valid only during that call. If the listing fails midway, the
// entries before the failure have already been visited.
SysResult<void> for_each_entry(std::string_view folder, EntryVisitor visit) {
  auto pattern = native_path(win32_search_pattern(folder));
  if (!pattern) return std::unexpected(pattern.error());
  WIN32_FIND_DATAW data;
  const win32::ScopedFindHandle find(FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &data,
                                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    // The root of an empty drive has no "." entry to match; a missing folder gives
    // ERROR_PATH_NOT_FOUND instead and stays an error.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};  // nothing at all: an empty folder
    return std::unexpected(last_error());
  }
  std::string name;
  for (;;) {
    found(data);
    const std::wstring_view wide(data.cFileName);
    if (wide != L"." && wide != L"..")
      visit(entry_name(data, name), file_type_of(attributes_of(data.dwFileAttributes, data.dwReserved0)));
    if (!FindNextFileW(find.get(), &data)) break;
  }
  // FindNextFileW returns false both at the end and on failure, and only the error code tells them
  // apart, so no other system call may come between.
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::unexpected(last_error());
  return {};
}

void win32::set_find_data_hook(FindDataHook hook) { find_data_hook() = std::move(hook); }

namespace native {

// Creates the last component only: a missing parent or a name already taken is an error.
SysResult<void> make_folder(std::string_view path) {
  auto system_path = native_path(path);
  if (!system_path) return std::unexpected(system_path.error());
  if (!CreateDirectoryW(system_path->c_str(), nullptr)) return std::unexpected(last_error());
  return {};
}

}  // namespace native
}  // namespace sarvex::platform
