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

// The OS primitives write_file is made of; posix/files.cpp and win32/files.cpp implement them.
namespace native {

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
void close(std::intptr_t handle);
void remove(std::string_view path);

}  // namespace native
}  // namespace sarvex::platform
