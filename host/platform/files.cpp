// The portable half of write_file: the safeguard that keeps the old content when a write fails.
#include <algorithm>
#include <mutex>

#include "platform/file_steps.h"
#include "platform/files.h"

namespace sarvex::platform {
namespace {

constexpr std::string_view kShortWrite = "failed to write whole buffer";
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
WriteFaultHook& hook() {
  static WriteFaultHook h;
  return h;
}

// Writes all of `data` from offset 0, as the file's only content up to `data.size()`.
SysResult<void> write_all(std::intptr_t handle, std::string_view data, WriteStep step) {
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, kMaxWriteChunk);
    if (const auto fault = injected_fault(step)) {
      if (fault->kind == WriteFault::Kind::fail) return std::unexpected(fault->error);
      if (fault->kind == WriteFault::Kind::zero_write) chunk = 0;
      else chunk = std::max<std::size_t>(1, chunk / 2);
    }
    std::size_t written = 0;
    if (chunk > 0) {
      auto result = native::write_at(handle, data.data() + done, chunk, done);
      if (!result) return std::unexpected(result.error());
      written = *result;
    }
    if (written == 0) return std::unexpected(SysError::text(kShortWrite));
    done += written;
  }
  return {};
}

// Puts the old content back after a failed write; best effort, the first failure is what the
// caller reports.
void restore(std::intptr_t handle, const std::string& backup) {
  if (write_all(handle, backup, WriteStep::restore)) (void)native::set_length(handle, backup.size());
}

}  // namespace

void set_write_fault_hook(WriteFaultHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

std::optional<WriteFault> injected_fault(WriteStep step) {
  std::lock_guard lock(hook_mutex());
  if (!hook()) return std::nullopt;
  return hook()(step);
}

// In place, never by replacing the file: the same file must keep its identity, attributes and
// links. The old content is held in memory and space for the new is reserved before the first
// byte changes, so disk-full, short writes and size limits leave the old content intact.
SysResult<void> write_file(std::string_view path, std::string_view content) {
  if (const auto fault = injected_fault(WriteStep::open)) return std::unexpected(fault->error);
  auto opened = native::open_for_write(path);
  if (!opened) return std::unexpected(opened.error());
  const native::WriteTarget target = *opened;

  auto give_up = [&](SysError error) -> SysResult<void> {
    native::close(target.handle);
    if (target.created) native::remove(path);
    return std::unexpected(error);
  };

  std::string backup;
  if (!target.created && target.readable && target.old_size > 0) {
    if (const auto fault = injected_fault(WriteStep::backup)) return give_up(fault->error);
    SysResult<void> read;
    backup.resize_and_overwrite(target.old_size, [&](char* data, std::size_t) {
      read = native::read_exact_at(target.handle, data, target.old_size);
      return target.old_size;
    });
    if (!read) return give_up(read.error());
  }

  const std::uint64_t reserve_size = std::max<std::uint64_t>(content.size(), target.old_size);
  if (const auto fault = injected_fault(WriteStep::reserve)) return give_up(fault->error);
  if (auto reserved = native::reserve(target.handle, reserve_size); !reserved)
    return give_up(reserved.error());

  auto written = write_all(target.handle, content, WriteStep::write);
  if (written) written = native::set_length(target.handle, content.size());
  if (!written) {
    if (!target.created && target.readable) restore(target.handle, backup);
    return give_up(written.error());
  }
  native::close(target.handle);
  return {};
}

}  // namespace sarvex::platform
