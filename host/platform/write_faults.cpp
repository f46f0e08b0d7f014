#include "platform/write_faults.h"

#include <mutex>

namespace sarvex::platform {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
WriteFaultHook& hook() {
  static WriteFaultHook h;
  return h;
}

}  // namespace

void set_write_fault_hook(WriteFaultHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

// The hook runs unlocked, so that it may itself read or write files (a test that starts
// recovery in the middle of a write).
std::optional<WriteFault> injected_fault(WriteStep step) {
  WriteFaultHook current;
  {
    std::lock_guard lock(hook_mutex());
    if (!hook()) return std::nullopt;
    current = hook();
  }
  return current(step);
}

std::optional<SysError> injected_error(WriteStep step) {
  const auto fault = injected_fault(step);
  if (!fault) return std::nullopt;
  return fault->kind == WriteFault::Kind::crash ? crash_error() : fault->error;
}

SysError crash_error() { return SysError::text(kSimulatedCrash); }
bool is_crash(const SysError& error) { return error.fixed_text == kSimulatedCrash; }

}  // namespace sarvex::platform
