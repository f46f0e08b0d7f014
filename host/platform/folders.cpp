// The portable half of the folder layer: the walk that creates missing folders, and the XDG rule.
#include "platform/folders.h"

#include <vector>

namespace sarvex::platform {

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
        const auto type = file_type_followed(p);
        return type && is_folder(*type);
      }};
  return create_folder_tree(path, kNativePathStyle, maker);
}

}  // namespace sarvex::platform
