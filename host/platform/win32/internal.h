// What the Win32 half of the platform layer shares: the sharing mode, the error at hand, and the
// owner that closes search handles on every path (files have FileHandle).
#pragma once

#include <windows.h>

#include "platform/error.h"

namespace sarvex::platform::win32 {

// Other programs may read, change or delete a file while we hold it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline SysError last_error() { return SysError::os(static_cast<int>(GetLastError())); }

// Owns a search handle from FindFirstFileExW.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE h) : h_(h) {}
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;
  ~ScopedFindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace sarvex::platform::win32
