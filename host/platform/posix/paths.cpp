#include "platform/paths.h"

namespace sarvex::platform {

const std::string_view kNulInPath = "paths passed to the system cannot contain NULs";

// A NUL-terminated string: a path holding a NUL cannot be passed to the system.
SysResult<NativePath> native_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(SysError::text(kNulInPath));
  return std::string(path);
}

}  // namespace sarvex::platform
