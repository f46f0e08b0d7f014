// Operating-system failures as values, classified once where they leave the system, and their one
// mapping to text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sarvex::platform {

// The portable kinds of failure that the program's rules tell apart; every other failure is
// `other`. posix/error.cpp and win32/error.cpp map their codes onto these, and nothing else above
// them looks at a code.
enum class ErrorKind : unsigned char {
  other,
  not_found,           // ENOENT; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
  already_exists,      // EEXIST; ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS
  access_denied,       // EACCES, EPERM; ERROR_ACCESS_DENIED
  sharing_violation,   // ERROR_SHARING_VIOLATION (POSIX has no such refusal)
  cannot_follow_link,  // ERROR_CANT_ACCESS_FILE: a link whose target the system cannot reach
  disk_full,           // ENOSPC, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
  not_supported,       // EOPNOTSUPP, ENOSYS; ERROR_NOT_SUPPORTED, ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION
  out_of_memory,       // ENOMEM; ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY
  cross_device,        // EXDEV; ERROR_NOT_SAME_DEVICE: a move between two volumes
};

// The kind of an OS code (errno on POSIX, a Win32 code on Windows).
ErrorKind os_error_kind(int code);
// The code the system itself gives for a kind: for not_found the missing-folder code
// (ERROR_PATH_NOT_FOUND, ENOENT). `other` has none and gives 0.
int os_error_code(ErrorKind kind);

// A failure of the platform layer: an OS code with its kind, or one of the few failures that
// carry no code, with its fixed text.
struct SysError {
  int code = 0;
  ErrorKind kind = ErrorKind::other;
  std::string_view fixed_text = {};  // static text; set only when there is no OS code

  static SysError os(int code) { return SysError{code, os_error_kind(code), {}}; }
  static SysError of(ErrorKind kind) { return os(os_error_code(kind)); }
  static SysError text(std::string_view fixed) { return SysError{0, ErrorKind::other, fixed}; }
  bool operator==(const SysError&) const = default;
};

template <class T>
using SysResult = std::expected<T, SysError>;

// The system's message for the code (trailing white space removed), then " (os error N)"; or the
// fixed text.
std::string system_error_text(SysError error);

// The system's bare message for an OS code, trailing white space removed.
std::string system_message(int code);

// The system's message as the OS gives it, white space included (posix/ and win32/error.cpp).
std::string raw_system_message(int code);

}  // namespace sarvex::platform
