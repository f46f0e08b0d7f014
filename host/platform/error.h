// Operating-system failures as values, and their one mapping to text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sarvex::platform {

// A failure of the platform layer: an OS code (errno on POSIX, a Win32 code on Windows), or one of
// the few failures that carry no code, with its fixed text.
struct SysError {
  int code = 0;
  std::string_view fixed_text = {};  // static text; set only when there is no OS code

  static SysError os(int code) { return SysError{code, {}}; }
  static SysError text(std::string_view fixed) { return SysError{0, fixed}; }
  bool operator==(const SysError&) const = default;
};

template <class T>
using SysResult = std::expected<T, SysError>;

// The system's message for the code (trailing white space removed), then " (os error N)"; or the
// fixed text.
std::string system_error_text(SysError error);

// The system's bare message for an OS code, trailing white space removed.
std::string system_message(int code);

// Codes the portable code needs to name.
int error_code_path_not_found();  // Win32 3, POSIX ENOENT
int error_code_already_exists();  // Win32 183, POSIX EEXIST

}  // namespace sarvex::platform
