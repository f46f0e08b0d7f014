// The one owner of an open file: a descriptor on POSIX, a HANDLE on Win32, closed on every path
// when its owner goes. The platform layer's files and the wire's memory files are held with it.
#pragma once

#include <utility>

namespace sarvex::platform {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE from CreateFileW
#else
using NativeFile = int;  // a file descriptor
#endif

// What no open file is: -1 on POSIX, INVALID_HANDLE_VALUE on Win32.
inline NativeFile no_file() {
#ifdef _WIN32
  return reinterpret_cast<void*>(-1);
#else
  return -1;
#endif
}

// Closes a file the system gave us; posix/files.cpp and win32/files.cpp implement it.
void close_file(NativeFile file);

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile file) : file_(file) {}
  FileHandle(FileHandle&& other) noexcept : file_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  explicit operator bool() const { return file_ != no_file(); }
  NativeFile get() const { return file_; }
  NativeFile release() { return std::exchange(file_, no_file()); }
  void reset(NativeFile file = no_file()) {
    if (file_ != no_file()) close_file(file_);
    file_ = file;
  }

 private:
  NativeFile file_ = no_file();
};

}  // namespace sarvex::platform
