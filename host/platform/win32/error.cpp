/*
 * Translates between Windows error codes and ErrorKind, and fetches the system's text for a code.
 * The two mappings are not exact inverses, because several codes can share one kind:
 * ERROR_FILE_NOT_FOUND becomes not_found, which goes back as ERROR_PATH_NOT_FOUND. A code without
 * a case becomes other.
 */
#include <windows.h>

#include "platform/error.h"
#include "text/utf.h"

namespace sarvex::platform {

std::string raw_system_message(int code) {
  wchar_t buffer[2048];
  // Inserts are ignored because no arguments are passed; a message containing %1 keeps it as
  // literal text.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0 /* user's language */,
                                      buffer, sizeof buffer / sizeof buffer[0], nullptr);
  // Zero means failure, such as a code the system has no text for or a message too long for the
  // buffer.
  if (length == 0) return "Unknown error";
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
}

ErrorKind os_error_kind(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::not_found;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorKind::already_exists;
    case ERROR_ACCESS_DENIED: return ErrorKind::access_denied;
    case ERROR_SHARING_VIOLATION: return ErrorKind::sharing_violation;
    case ERROR_CANT_ACCESS_FILE: return ErrorKind::cannot_follow_link;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorKind::disk_full;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION: return ErrorKind::not_supported;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ErrorKind::out_of_memory;
    case ERROR_NOT_SAME_DEVICE: return ErrorKind::cross_device;
    default: return ErrorKind::other;
  }
}

int os_error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found: return ERROR_PATH_NOT_FOUND;
    case ErrorKind::already_exists: return ERROR_ALREADY_EXISTS;
    case ErrorKind::access_denied: return ERROR_ACCESS_DENIED;
    case ErrorKind::sharing_violation: return ERROR_SHARING_VIOLATION;
    case ErrorKind::cannot_follow_link: return ERROR_CANT_ACCESS_FILE;
    case ErrorKind::disk_full: return ERROR_DISK_FULL;
    case ErrorKind::not_supported: return ERROR_NOT_SUPPORTED;
    case ErrorKind::out_of_memory: return ERROR_NOT_ENOUGH_MEMORY;
    case ErrorKind::cross_device: return ERROR_NOT_SAME_DEVICE;
    case ErrorKind::other: break;
  }
  // Reached for other, which has no single code; 0 equals ERROR_SUCCESS, so callers cannot take
  // the result as proof of a failure.
  return 0;
}

}  // namespace sarvex::platform
