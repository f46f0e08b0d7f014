// The portable half of the folder layer: object tests, the attribute fall-backs, the Win32 search
// pattern, the parent rule and the walk that creates missing folders.
#include "platform/folders.h"

#include <vector>

namespace sarvex::platform {
namespace {

bool is_win32_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Steps 1 and 2: the handle, else (access denied, sharing violation) the entry, unless that fails
// or is a link.
SysResult<FileAttributes> read_once(const AttributeSources& sources, bool open_reparse_point) {
  auto opened = sources.open_handle(open_reparse_point);
  if (opened) return opened;
  const ErrorKind kind = opened.error().kind;
  if (kind != ErrorKind::access_denied && kind != ErrorKind::sharing_violation) return opened;
  auto entry = sources.read_entry();
  if (entry && !is_name_surrogate(*entry)) return entry;
  return opened;
}

// Length of the part of a Win32 path that no parent can remove: the prefix (drive, UNC share,
// device or verbatim prefix) and the root separator after it.
std::size_t win32_root_length(std::string_view p) {
  auto component_end = [&](std::size_t from, bool verbatim) {
    std::size_t i = from;
    while (i < p.size() && !(verbatim ? p[i] == '\\' : is_win32_separator(p[i]))) ++i;
    return i;
  };
  std::size_t prefix = 0;
  bool verbatim = false;
  if (p.starts_with("\\\\?\\")) {
    verbatim = true;
    const std::string_view rest = p.substr(4);
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
      prefix = 6;  // \\?\D:
    } else if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "unc\\")) {
      const std::size_t server_end = component_end(8, true);
      prefix = server_end < p.size() ? component_end(server_end + 1, true) : server_end;  // \\?\UNC\server\share
    } else {
      prefix = component_end(4, true);  // \\?\anything
    }
  } else if (p.size() >= 2 && is_win32_separator(p[0]) && is_win32_separator(p[1])) {
    // \\server\share, and alike \\.\device
    const std::size_t server_end = component_end(2, false);
    prefix = server_end >= p.size() ? server_end : component_end(server_end + 1, false);
  } else if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
    prefix = 2;
  }
  if (prefix < p.size() && (verbatim ? p[prefix] == '\\' : is_win32_separator(p[prefix]))) ++prefix;
  return prefix;
}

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

SysResult<FileAttributes> attributes_by_steps(const AttributeSources& sources) {
  auto first = read_once(sources, false);
  if (first || first.error().kind != ErrorKind::cannot_follow_link) return first;
  // The link cannot be followed: the object at the path itself, if it is no link.
  auto itself = read_once(sources, true);
  if (itself && !is_name_surrogate(*itself)) return itself;
  return first;
}

std::string win32_search_pattern(std::string_view folder) {
  std::string pattern(folder);
  const bool bare_drive = folder.size() == 2 && is_letter(folder[0]) && folder[1] == ':';
  if (!bare_drive && !folder.empty() && !is_win32_separator(folder.back())) pattern += '\\';
  pattern += '*';
  return pattern;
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
