// Path texts handed to POSIX calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

inline constexpr std::string_view kNulInPath = "paths passed to the system cannot contain NULs";

// The path as a NUL-terminated string; a path holding a NUL cannot be passed to the system.
inline SysResult<std::string> posix_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(SysError::text(kNulInPath));
  return std::string(path);
}

}  // namespace sarvex::platform
