// The Win32 way of reading a path's attributes with links followed, as decisions over the results
// of two readings: a pure function, so the fall-backs are tested with records in both lanes.
#pragma once

#include <functional>

#include "platform/error.h"
#include "platform/folders.h"

namespace sarvex::platform {

// The two readings:
// - open_handle(open_reparse_point): open the path (CreateFileW, no access rights, backup
//   semantics; links followed unless open_reparse_point) and read attributes and tag from it;
// - read_entry(): the path's own entry in its folder (FindFirstFileExW).
// Refused with access denied (5) or a sharing violation (32): the entry is used instead, unless it
// cannot be read or is a link. Refused with 1920 (the link cannot be followed): the object itself,
// if it is not a link. Otherwise, and whenever a fall-back fails, the first refusal stands.
struct AttributeSources {
  std::function<SysResult<FileAttributes>(bool open_reparse_point)> open_handle;
  std::function<SysResult<FileAttributes>()> read_entry;
};
SysResult<FileAttributes> attributes_by_steps(const AttributeSources& sources);

}  // namespace sarvex::platform
