/*
 * Splits, joins and classifies paths by their text alone, without asking the system or keeping
 * state. root_length finds the part that must stay, and parent_path trims back from the end
 * without ever cutting into it. The char16_t functions decide whether a path can go to Windows
 * unchanged and build the extended form of one already made absolute. Both styles are compiled on
 * every platform.
 */
#include "platform/paths.h"

namespace sarvex::platform {
namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_win32_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t win32_root_length(std::string_view p) {
  // Gives the index just past the component that starts at `from`. In a verbatim path a forward
  // slash is an ordinary character and does not end it.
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
  // Takes in one separator at most. With no prefix, "\a" gives 1 and "a" gives 0; "D:a" stays at
  // 2.
  if (prefix < p.size() && (verbatim ? p[prefix] == '\\' : is_win32_separator(p[prefix]))) ++prefix;
  return prefix;
}

}  // namespace

bool is_separator(char c, PathStyle style) { return style == PathStyle::win32 ? is_win32_separator(c) : c == '/'; }

std::size_t root_length(std::string_view path, PathStyle style) {
  if (style == PathStyle::win32) return win32_root_length(path);
  return path.starts_with('/') ? 1 : 0;
}

std::optional<std::string_view> parent_path(std::string_view path, PathStyle style) {
  // A verbatim path (\\?\...) is handed over as it stands: only backslashes separate.
  const bool verbatim = style == PathStyle::win32 && path.starts_with("\\\\?\\");
  auto separates = [&](char c) { return verbatim ? c == '\\' : is_separator(c, style); };
  const std::size_t root = root_length(path, style);
  // For "D:\a\\b\" the root is 3 and `end` goes from 8 to 7, then 6, then 4, which leaves "D:\a".
  std::size_t end = path.size();
  while (end > root && separates(path[end - 1])) --end;  // trailing separators
  if (end == root) return std::nullopt;                  // nothing but the root
  while (end > root && !separates(path[end - 1])) --end;  // the last component
  while (end > root && separates(path[end - 1])) --end;   // the separators before it
  return path.substr(0, end);
}

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  // An empty folder adds no separator, so the name stays relative instead of landing at the root.
  if (!joined.empty() && !is_separator(joined.back(), style)) joined += style == PathStyle::win32 ? '\\' : '/';
  return joined.append(name);
}

Win32PathForm win32_path_form(std::u16string_view path) {
  if (path.starts_with(u"\\\\?\\")) return Win32PathForm::as_is;
  const bool drive_absolute =
      path.size() >= 3 && is_letter(path[0]) && path[1] == u':' && is_separator(path[2]);
  const bool double_separator = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  // At 246 units such a path still passes unchanged; at 247 it does not. Forms like "D:a" or "\a"
  // depend on the current drive or folder, so they are made absolute whatever their length.
  if ((drive_absolute || double_separator) && path.size() < kWin32ShortPathLimit)
    return Win32PathForm::as_is;
  return Win32PathForm::full_extended;
}

std::u16string win32_extended_form(std::u16string_view full_path) {
  // Must come before the UNC test, since these prefixes also begin with two backslashes and would
  // be rewritten as a server name.
  if (full_path.starts_with(u"\\\\?\\") || full_path.starts_with(u"\\\\.\\"))
    return std::u16string(full_path);  // already extended, or a device path
  if (full_path.starts_with(u"\\\\"))
    return u"\\\\?\\UNC\\" + std::u16string(full_path.substr(2));  // \\server\share\...
  // Only drive paths are left by now: "D:\a" becomes "\\?\D:\a".
  return u"\\\\?\\" + std::u16string(full_path);
}

std::string win32_search_pattern(std::string_view folder) {
  std::string pattern(folder);
  const bool bare_drive = folder.size() == 2 && is_letter(folder[0]) && folder[1] == ':';
  if (!bare_drive && !folder.empty() && !is_win32_separator(folder.back())) pattern += '\\';
  pattern += '*';
  return pattern;
}

}  // namespace sarvex::platform
