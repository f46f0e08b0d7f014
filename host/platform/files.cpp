// The portable half of read_file and write_file: the read loop, and the safeguard that keeps the
// old content when a write fails.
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

// Reads until the system reports the end: the size seen at the open is only the first capacity,
// since the file may grow or shrink meanwhile. The buffer grows geometrically and without
// zero-filling, the bytes being overwritten by the read at once.
SysResult<std::string> read_file(std::string_view path) {
  auto opened = native::open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  const native::ScopedFile file(opened->handle);
  std::string data;
  std::size_t capacity = static_cast<std::size_t>(opened->size_hint) + 1;  // +1: the end is seen at once
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      data.resize_and_overwrite(capacity, [capacity](char*, std::size_t) { return capacity; });
      capacity *= 2;
    }
    auto got = native::read_some(file.get(), data.data() + used, data.size() - used);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    used += *got;
  }
  data.resize(used);
  return data;
}

// In place, never by replacing the file: the same file must keep its identity, attributes and
// links. The old content is held in memory and space for the new is reserved before the first
// byte changes, so disk-full, short writes and size limits leave the old content intact.
SysResult<void> write_file(std::string_view path, std::string_view content) {
  if (const auto fault = injected_fault(WriteStep::open)) return std::unexpected(fault->error);
  auto opened = native::open_for_write(path);
  if (!opened) return std::unexpected(opened.error());
  const native::WriteTarget target = *opened;
  native::ScopedFile file(target.handle);

  auto give_up = [&](SysError error) -> SysResult<void> {
    file.reset();
    if (target.created) native::remove(path);
    return std::unexpected(error);
  };

  std::string backup;
  if (!target.created && target.readable && target.old_size > 0) {
    if (const auto fault = injected_fault(WriteStep::backup)) return give_up(fault->error);
    SysResult<void> read;
    backup.resize_and_overwrite(target.old_size, [&](char* data, std::size_t) {
      read = native::read_exact_at(file.get(), data, target.old_size);
      return target.old_size;
    });
    if (!read) return give_up(read.error());
  }

  const std::uint64_t reserve_size = std::max<std::uint64_t>(content.size(), target.old_size);
  if (const auto fault = injected_fault(WriteStep::reserve)) return give_up(fault->error);
  if (auto reserved = native::reserve(file.get(), reserve_size); !reserved) return give_up(reserved.error());

  auto written = write_all(file.get(), content, WriteStep::write);
  if (written) written = native::set_length(file.get(), content.size());
  if (!written) {
    if (!target.created && target.readable) restore(file.get(), backup);
    return give_up(written.error());
  }
  return {};
}

}  // namespace sarvex::platform
