// The portable half of the folder layer: object tests, the parent rule and the walk that creates
// missing folders.
#include "platform/folders.h"

#include "platform/win32_paths.h"

#include <vector>

namespace sarvex::platform {
namespace {

std::optional<std::string_view> parent_by(std::string_view path, std::size_t root,
                                          bool (*is_separator)(char)) {
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) --end;  // trailing separators
  if (end == root) return std::nullopt;                     // nothing but the root
  while (end > root && !is_separator(path[end - 1])) --end;  // the last component
  while (end > root && is_separator(path[end - 1])) --end;   // the separators before it
  return path.substr(0, end);
}

bool is_posix_separator(char c) { return c == '/'; }
bool is_backslash(char c) { return c == '\\'; }
bool is_win32_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool is_name_surrogate(FileAttributes a) {
  return (a.attributes & kAttributeReparsePoint) != 0 && (a.reparse_tag & kReparseTagNameSurrogate) != 0;
}

bool is_regular_file(FileAttributes a) {
  return (a.attributes & (kAttributeDirectory | kAttributeDevice)) == 0 && !is_name_surrogate(a);
}

bool is_folder(FileAttributes a) {
  return (a.attributes & kAttributeDirectory) != 0 && !is_name_surrogate(a);
}

std::optional<std::string_view> parent_path(std::string_view path, PathStyle style) {
  if (style == PathStyle::win32) {
    // A verbatim path (\\?\...) is handed over as it stands: only backslashes separate.
    const bool verbatim = path.starts_with("\\\\?\\");
    return parent_by(path, win32_root_length(path), verbatim ? is_backslash : is_win32_separator);
  }
  return parent_by(path, path.starts_with('/') ? 1 : 0, is_posix_separator);
}

// Up from the path while folders are missing, then back down creating them, outermost first.
SysResult<void> create_folder_tree(std::string_view path, PathStyle style, const FolderMaker& maker) {
  std::vector<std::string_view> missing;
  std::string_view current = path;
  while (!current.empty()) {
    const auto parent = parent_path(current, style);
    if (!parent) break;  // a root is never created
    const auto made = maker.make_folder(current);
    if (made) break;
    if (made.error().kind == ErrorKind::already_exists) {
      if (maker.is_folder_at(current)) break;
      return made;
    }
    if (made.error().kind != ErrorKind::not_found) return made;  // not "a parent is missing"
    missing.push_back(current);
    current = *parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const auto made = maker.make_folder(*it);
    if (made) continue;
    // Made meanwhile by someone else: that counts.
    if (made.error().kind == ErrorKind::already_exists && maker.is_folder_at(*it)) continue;
    return made;
  }
  return {};
}

std::optional<std::string> xdg_base_folder(const char* xdg_value, const char* home, std::string_view under_home) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (xdg_value != nullptr && xdg_value[0] == '/') return std::string(xdg_value);
  if (home != nullptr && home[0] == '/') {
    std::string folder = home;
    if (folder.back() != '/') folder += '/';
    return folder.append(under_home);
  }
  return std::nullopt;
}

SysResult<void> create_folder_tree(std::string_view path) {
  const FolderMaker maker{
      .make_folder = native::make_folder,
      .is_folder_at = [](std::string_view p) {
        const auto attributes = attributes_followed(p);
        return attributes && is_folder(*attributes);
      }};
  return create_folder_tree(path, kNativePathStyle, maker);
}

}  // namespace sarvex::platform
