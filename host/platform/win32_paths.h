// How a path text is handed to the Win32 file API. Pure functions, so the rule is tested in both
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

}  // namespace sarvex::platform
