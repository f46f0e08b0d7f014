#include "platform/win32_attributes.h"

namespace sarvex::platform {
namespace {

// Steps 1 and 2: the handle, else (access denied, sharing violation) the entry, unless that fails
// or is a link.
SysResult<Win32Attributes> read_once(const AttributeSources& sources, bool open_reparse_point) {
  auto opened = sources.open_handle(open_reparse_point);
  if (opened) return opened;
  const ErrorKind kind = opened.error().kind;
  if (kind != ErrorKind::access_denied && kind != ErrorKind::sharing_violation) return opened;
  auto entry = sources.read_entry();
  if (entry && !is_name_surrogate(*entry)) return entry;
  return opened;
}

}  // namespace

bool is_name_surrogate(Win32Attributes a) {
  return (a.attributes & kAttributeReparsePoint) != 0 && (a.reparse_tag & kReparseTagNameSurrogate) != 0;
}

FileType file_type_of(Win32Attributes a) {
  if (is_name_surrogate(a)) return FileType::link;
  if ((a.attributes & kAttributeDirectory) != 0) return FileType::folder;
  if ((a.attributes & kAttributeDevice) != 0) return FileType::other;
  return FileType::regular;
}

SysResult<Win32Attributes> attributes_by_steps(const AttributeSources& sources) {
  auto first = read_once(sources, false);
  if (first || first.error().kind != ErrorKind::cannot_follow_link) return first;
  // The link cannot be followed: the object at the path itself, if it is no link.
  auto itself = read_once(sources, true);
  if (itself && !is_name_surrogate(*itself)) return itself;
  return first;
}

}  // namespace sarvex::platform
