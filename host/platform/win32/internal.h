// What the Win32 half of the platform layer shares: the sharing mode, the error at hand, and
// owners that close handles on every path.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/error.h"

namespace sarvex::platform::win32 {

// Other programs may read, change or delete a file while we hold it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline SysError last_error() { return SysError::os(static_cast<int>(GetLastError())); }

inline HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Owns a handle from CreateFileW (INVALID_HANDLE_VALUE when empty).
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ScopedHandle(ScopedHandle&& o) noexcept : h_(o.release()) {}
  ScopedHandle& operator=(ScopedHandle&&) = delete;
  ~ScopedHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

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
