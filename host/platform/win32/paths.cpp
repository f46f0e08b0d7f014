#include "platform/paths.h"

#include <windows.h>

#include "text/utf.h"

namespace sarvex::platform {

const std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";

SysResult<NativePath> native_path(std::string_view path) {
  const std::u16string utf16 = text::utf8_to_utf16(path);
  if (utf16.find(u'\0') != std::u16string::npos) return std::unexpected(SysError::text(kNulInPath));
  if (win32_path_form(utf16) == Win32PathForm::as_is) return std::wstring(utf16.begin(), utf16.end());

  const auto* in = reinterpret_cast<const wchar_t*>(utf16.c_str());
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(0);  // it may fail without setting a code: an earlier one must not show through
    const DWORD length = GetFullPathNameW(in, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      // Under Wine the empty path fails here without a code; a failure is never reported with
      // code 0: it is the missing path that CreateFileW and FindFirstFileExW report for it.
      const DWORD code = GetLastError();
      return std::unexpected(SysError::os(code != 0 ? static_cast<int>(code) : ERROR_PATH_NOT_FOUND));
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // too small: `length` is the size needed, terminator included
  }
  const std::u16string extended =
      win32_extended_form(std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), full.size()));
  return std::wstring(extended.begin(), extended.end());
}

}  // namespace sarvex::platform
