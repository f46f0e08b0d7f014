// The seam through which tests make any step of write_file fail, as a full disk, a short write
// or a killed process would. The steps consult it where they call the system, in the portable
// code only; the system-call halves know nothing of it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

enum class WriteStep {
  open,            // opening or creating the file
  reserve,         // reserving disk space for what the new content adds
  journal,         // writing the journal entry that names the target, in the private state folder
  backup,          // copying one chunk of the old content into the entry
  seal,            // marking the entry complete, before the target's first byte changes
  write,           // one write call
  set_allocation,  // Win32: shrinking the allocation size to the new length
  set_end,         // moving the end of file to the new length
  commit,          // removing the journal entry once the new content is whole
  restore,         // writing the old content back after a failed write
  set_aside,       // copying old content to where a person finds it, from another volume
};

// What an injected fault does to a step. `crash` stops the write where it stands, with no
// clean-up at all, as a killed process would (handles are closed, as the system closes them).
struct WriteFault {
  enum class Kind { fail, short_write, zero_write, crash };
  Kind kind = Kind::fail;
  SysError error = {};
};
inline constexpr std::string_view kSimulatedCrash = "write stopped as if the process had been killed";

// Consulted before each step; an empty function (the default) injects nothing.
using WriteFaultHook = std::function<std::optional<WriteFault>(WriteStep)>;
void set_write_fault_hook(WriteFaultHook hook);
std::optional<WriteFault> injected_fault(WriteStep step);
// The same as the error the step then fails with, a crash included.
std::optional<SysError> injected_error(WriteStep step);

SysError crash_error();
bool is_crash(const SysError& error);

// Sets the hook for one scope and clears it when the scope ends, however it ends.
class ScopedWriteFaultHook {
 public:
  explicit ScopedWriteFaultHook(WriteFaultHook hook) { set_write_fault_hook(std::move(hook)); }
  ScopedWriteFaultHook(const ScopedWriteFaultHook&) = delete;
  ScopedWriteFaultHook& operator=(const ScopedWriteFaultHook&) = delete;
  ~ScopedWriteFaultHook() { set_write_fault_hook(nullptr); }
};

}  // namespace sarvex::platform
