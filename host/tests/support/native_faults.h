// The failing twin of the native calls that change the disk (platform/native_os.h), linked into
// the tests in place of the programs' direct calls: through it a test makes any step of a write
// fail, stop short, or stop as a killed process stops. The programs carry none of it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

// The steps of a write as the twin tells them apart: by the call, and by the file it goes to (the
// file being written, the journal entry's .meta or .old file, or a copy set aside).
enum class WriteStep {
  open,            // opening or creating the file
  reserve,         // reserving disk space for what the new content adds
  journal,         // writing the journal entry's header and path, before it is sealed
  backup,          // copying (part of) the old content into the entry's .old file
  seal,            // marking the entry complete, before the file's first byte changes
  write,           // one write call into the file
  set_allocation,  // Win32: shrinking the allocation size to the new length
  set_end,         // moving the end of file to the new length
  commit,          // removing a journal entry's copy: the write (or its recovery) is over
  restore,         // copying the old content back into the file after a failed write
  set_aside,       // copying old content to where a person finds it, on another volume
};

// What an injected fault does to a step. `crash` stops the write where it stands, as a killed
// process stops: from then on, until the hook is replaced, no call of this thread changes the disk
// (handles are still closed, as the system closes a killed process's files).
struct WriteFault {
  enum class Kind { fail, short_write, zero_write, crash };
  Kind kind = Kind::fail;
  SysError error = {};
};
// The error every call fails with once a crash is simulated: the reply a stopped write gives.
inline constexpr std::string_view kSimulatedCrash = "write stopped as if the process had been killed";

// A failing disk's error as the system gives it (EIO, ERROR_IO_DEVICE): the failure tests inject
// where a full disk would not do.
SysError device_error();

// Consulted before each step; an empty function injects nothing.
using WriteFaultHook = std::function<std::optional<WriteFault>(WriteStep)>;
void set_write_fault_hook(WriteFaultHook hook);

// Sets the hook for one scope and clears it when the scope ends, however it ends.
class ScopedWriteFaultHook {
 public:
  explicit ScopedWriteFaultHook(WriteFaultHook hook) { set_write_fault_hook(std::move(hook)); }
  ScopedWriteFaultHook(const ScopedWriteFaultHook&) = delete;
  ScopedWriteFaultHook& operator=(const ScopedWriteFaultHook&) = delete;
  ~ScopedWriteFaultHook() { set_write_fault_hook(nullptr); }
};

}  // namespace sarvex::platform
