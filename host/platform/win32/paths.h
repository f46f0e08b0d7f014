// Path texts handed to the Win32 file API.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

inline constexpr std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";

// UTF-8 path text to the UTF-16 form the system gets: refused if it holds a NUL; relative, drive-
// relative and long paths made absolute (against the working directory) in the extended form.
SysResult<std::wstring> win32_path(std::string_view path);

}  // namespace sarvex::platform
