// Path texts: the rules of the two styles as pure functions of the text (so that both lanes test
// the Windows rules, which Wine cannot show: it accepts long paths without the extended form), and
// the form in which a path is handed to this system's calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

enum class PathStyle { win32, posix };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::win32;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

bool is_separator(char c, PathStyle style);

// Length of the part of a path that no parent can remove. POSIX: the leading /. Win32: the prefix
// (drive, UNC share, device or verbatim prefix) and the root separator after it.
std::size_t root_length(std::string_view path, PathStyle style);

// The folder that holds `path`, as a prefix of its text: the path without its last component and
// the separators before it ("a\b\" gives "a", "a" gives ""). Roots have none: on Win32 D:\, D:,
// \, \\server\share, \\?\D:\ ; on POSIX /. Nor has the empty path.
std::optional<std::string_view> parent_path(std::string_view path, PathStyle style);

// `folder` and `name` with one separator of the style between them.
std::string join_path(std::string_view folder, std::string_view name, PathStyle style);

// The Win32 rules on how a path is handed to the file API.

// Paths at or beyond this length (in UTF-16 units) always go through the extended form.
inline constexpr size_t kWin32ShortPathLimit = 247;

enum class Win32PathForm {
  as_is,          // handed to the system unchanged
  full_extended,  // made absolute with GetFullPathNameW, then given the \\?\ prefix
};

Win32PathForm win32_path_form(std::u16string_view path);

// The extended-length form of an absolute path as GetFullPathNameW returns it.
std::u16string win32_extended_form(std::u16string_view full_path);

// The Win32 search pattern that enumerates a folder: `folder` then `*`, with a backslash between
// unless it ends in a separator or is a bare drive such as D: (whose pattern D:* enumerates the
// drive's current folder). `folder` is not empty.
std::string win32_search_pattern(std::string_view folder);

// The path as this system's calls take it: NUL-terminated UTF-8 on POSIX; on Win32 UTF-16, with
// relative, drive-relative and long paths made absolute (against the working directory) in the
// extended form. A path holding a NUL is refused (kNulInPath). posix/paths.cpp and
// win32/paths.cpp implement it.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
extern const std::string_view kNulInPath;
SysResult<NativePath> native_path(std::string_view path);

}  // namespace sarvex::platform
