// The steps of write_file, shared by its portable half and the two OS halves, and the seam through
// which tests make any step fail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

enum class WriteStep {
  open,            // opening or creating the file
  backup,          // reading the old content to restore it on failure
  reserve,         // reserving disk space for the new content
  write,           // one write call
  set_allocation,  // Win32: shrinking the allocation size to the new length
  set_end,         // moving the end of file to the new length
  restore,         // writing the old content back after a failure
};

// What an injected fault does to a step.
struct WriteFault {
  enum class Kind { fail, short_write, zero_write };
  Kind kind = Kind::fail;
  SysError error = {};
};

// Test seam: consulted before each step; an empty function (the default) injects nothing.
using WriteFaultHook = std::function<std::optional<WriteFault>(WriteStep)>;
void set_write_fault_hook(WriteFaultHook hook);
std::optional<WriteFault> injected_fault(WriteStep step);

// Sets the hook for one scope and clears it when the scope ends, however it ends.
class ScopedWriteFaultHook {
 public:
  explicit ScopedWriteFaultHook(WriteFaultHook hook) { set_write_fault_hook(std::move(hook)); }
  ScopedWriteFaultHook(const ScopedWriteFaultHook&) = delete;
  ScopedWriteFaultHook& operator=(const ScopedWriteFaultHook&) = delete;
  ~ScopedWriteFaultHook() { set_write_fault_hook(nullptr); }
};

// The OS primitives read_file and write_file are made of; posix/files.cpp and win32/files.cpp
// implement them. A handle is a file descriptor or a Win32 HANDLE; -1 is none.
namespace native {

void close(std::intptr_t handle);

// Owns a handle: closed when the scope ends.
class ScopedFile {
 public:
  explicit ScopedFile(std::intptr_t handle = -1) : handle_(handle) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() { reset(); }
  std::intptr_t get() const { return handle_; }
  void reset() {
    if (handle_ != -1) close(handle_);
    handle_ = -1;
  }

 private:
  std::intptr_t handle_;
};

struct ReadSource {
  std::intptr_t handle = -1;
  std::uint64_t size_hint = 0;  // the size when opened; the file may change meanwhile
};

// An existing regular file opened for reading, links followed.
SysResult<ReadSource> open_for_read(std::string_view path);
// One read at the current position: how many bytes came, 0 at the end of the file.
SysResult<std::size_t> read_some(std::intptr_t handle, char* data, std::size_t size);

struct WriteTarget {
  std::intptr_t handle = -1;
  bool created = false;    // the file did not exist before the open
  bool readable = false;   // opened with read access too, so a backup can be taken
  std::uint64_t old_size = 0;
};

SysResult<WriteTarget> open_for_write(std::string_view path);
SysResult<void> read_exact_at(std::intptr_t handle, char* data, std::size_t size);
// Reserves space for `size` bytes without changing the file's length; `false` when the file
// system cannot reserve (the write then goes ahead without a reservation).
SysResult<bool> reserve(std::intptr_t handle, std::uint64_t size);
// One write at `offset`; returns how many bytes the system took (0 is possible).
SysResult<std::size_t> write_at(std::intptr_t handle, const char* data, std::size_t size,
                                std::uint64_t offset);
// Cuts or extends the file to `length`; consults the set_allocation / set_end faults itself.
SysResult<void> set_length(std::intptr_t handle, std::uint64_t length);
void remove(std::string_view path);

}  // namespace native
}  // namespace sarvex::platform
