/*
 * Decides from the text alone whether a path can go to the system unchanged, and adds the extended
 * prefix to those that cannot, once they are absolute.
 */
#include "platform/win32_paths.h"

namespace sarvex::platform {
namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

Win32PathForm win32_path_form(std::u16string_view path) {
  if (path.starts_with(u"\\\\?\\")) return Win32PathForm::as_is;
  const bool drive_absolute =
      path.size() >= 3 && is_letter(path[0]) && path[1] == u':' && is_separator(path[2]);
  const bool double_separator = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  // With a limit of 247, C:\a.txt passes unchanged up to 246 units; C:a.txt depends on the drive's
  // current folder, so it is always made absolute.
  if ((drive_absolute || double_separator) && path.size() < kWin32ShortPathLimit)
    return Win32PathForm::as_is;
  return Win32PathForm::full_extended;
}

std::u16string win32_extended_form(std::u16string_view full_path) {
  if (full_path.starts_with(u"\\\\?\\") || full_path.starts_with(u"\\\\.\\"))
    return std::u16string(full_path);  // already extended, or a device path
  // \\server\share becomes \\?\UNC\server\share.
  if (full_path.starts_with(u"\\\\"))
    return u"\\\\?\\UNC\\" + std::u16string(full_path.substr(2));  // \\server\share\...
  return u"\\\\?\\" + std::u16string(full_path);
}

}  // namespace sarvex::platform
