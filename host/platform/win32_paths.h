// The Win32 rules on path texts: how a path is handed to the file API, the search pattern of a
// folder, and the root that no parent can remove. Pure functions, so the rules are tested in both
// lanes (Wine accepts long paths without the extended form and cannot show the limit).
#pragma once

#include <string>
#include <string_view>

namespace sarvex::platform {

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

// Length of the part of a Win32 path that no parent can remove: the prefix (drive, UNC share,
// device or verbatim prefix) and the root separator after it.
std::size_t win32_root_length(std::string_view path);

}  // namespace sarvex::platform
