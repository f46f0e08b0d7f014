/*
 * Translates between errno values and the portable ErrorKind, and fetches the system's text for a
 * code. The two mappings are not inverses: EPERM becomes access_denied, which goes back as EACCES.
 */
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace sarvex::platform {

std::string raw_system_message(int code) {
  char buffer[256];
  // GNU strerror_r: returns the message, which may or may not live in `buffer`.
  return strerror_r(code, buffer, sizeof buffer);
}

ErrorKind os_error_kind(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::not_found;
    case EEXIST: return ErrorKind::already_exists;
    case EACCES:
    case EPERM: return ErrorKind::access_denied;
    case ENOSPC:
    case EDQUOT: return ErrorKind::disk_full;
    case EOPNOTSUPP:
    case ENOSYS: return ErrorKind::not_supported;
    case ENOMEM: return ErrorKind::out_of_memory;
    case EXDEV: return ErrorKind::cross_device;
    default: return ErrorKind::other;
  }
}

// Two kinds go only this way: sharing_violation gives EBUSY and cannot_follow_link gives ELOOP,
// yet os_error_kind turns both codes into other.
int os_error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found: return ENOENT;
    case ErrorKind::already_exists: return EEXIST;
    case ErrorKind::access_denied: return EACCES;
    case ErrorKind::sharing_violation: return EBUSY;
    case ErrorKind::cannot_follow_link: return ELOOP;
    case ErrorKind::disk_full: return ENOSPC;
    case ErrorKind::not_supported: return EOPNOTSUPP;
    case ErrorKind::out_of_memory: return ENOMEM;
    case ErrorKind::cross_device: return EXDEV;
    case ErrorKind::other: break;
  }
  // No errno stands for other; 0 is not an error number.
  return 0;
}

}  // namespace sarvex::platform
