// The failing twin of platform/native_direct.cpp: the same functions, each consulting the test's
// hook before it calls the system (native_os.h). It defines every function of native_direct.cpp,
// so the linker never takes that file's code into the tests.
#include "tests/support/native_faults.h"

#ifdef _WIN32
#include <windows.h>  // ERROR_IO_DEVICE
#else
#include <cerrno>
#endif

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/native_os.h"

namespace sarvex::platform {
namespace {

enum class Role { file, meta, old, other };

std::mutex guard;
WriteFaultHook hook;                    // under `guard`
std::map<NativeFile, Role> roles;       // under `guard`: what each file we opened for writing is
thread_local bool stopped = false;      // a crash was simulated in this thread

Role role_of_path(std::string_view path) {
  if (path.ends_with(".meta")) return Role::meta;
  if (path.ends_with(".old")) return Role::old;
  return Role::other;
}

Role role_of(const FileHandle& file) {
  const std::lock_guard lock(guard);
  const auto found = roles.find(file.get());
  return found == roles.end() ? Role::other : found->second;
}

void note(const FileHandle& file, Role role) {
  const std::lock_guard lock(guard);
  roles[file.get()] = role;
}

SysError crash_error() { return SysError::text(kSimulatedCrash); }

// The hook runs unlocked, so that it may itself read or write files (a test that starts recovery
// in the middle of a write).
std::optional<WriteFault> consult(WriteStep step) {
  WriteFaultHook current;
  {
    const std::lock_guard lock(guard);
    current = hook;
  }
  return current ? current(step) : std::nullopt;
}

// The error the step fails with, if any; a short or empty write cuts `size`.
std::optional<SysError> fault_at(WriteStep step, std::size_t* size = nullptr) {
  if (stopped) return crash_error();
  const auto fault = consult(step);
  if (!fault) return std::nullopt;
  switch (fault->kind) {
    case WriteFault::Kind::crash: stopped = true; return crash_error();
    case WriteFault::Kind::fail: return fault->error;
    case WriteFault::Kind::short_write:
      if (size) *size = std::max<std::size_t>(1, *size / 2);
      return std::nullopt;
    case WriteFault::Kind::zero_write:
      if (size) *size = 0;
      return std::nullopt;
  }
  return std::nullopt;
}

WriteStep step_into(Role role, WriteStep into_the_file) {
  switch (role) {
    case Role::file: return into_the_file;
    case Role::old: return WriteStep::backup;
    case Role::meta: return WriteStep::journal;
    case Role::other: break;
  }
  return WriteStep::set_aside;
}

}  // namespace

SysError device_error() {
#ifdef _WIN32
  return SysError::os(ERROR_IO_DEVICE);
#else
  return SysError::os(EIO);
#endif
}

void set_write_fault_hook(WriteFaultHook h) {
  const std::lock_guard lock(guard);
  hook = std::move(h);
  stopped = false;
}

namespace native {

SysResult<WriteTarget> open_for_write(std::string_view path) {
  if (const auto error = fault_at(WriteStep::open)) return std::unexpected(*error);
  auto target = os::open_for_write(path);
  if (target) note(target->file, Role::file);
  return target;
}

SysResult<FileHandle> create_new(std::string_view path, bool visible) {
  if (stopped) return std::unexpected(crash_error());
  auto file = os::create_new(path, visible);
  if (file) note(*file, role_of_path(path));
  return file;
}

SysResult<bool> reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size) {
  if (const auto error = fault_at(WriteStep::reserve)) return std::unexpected(*error);
  return os::reserve(file, old_size, new_size);
}

// The entry's header is written twice: sealed the second time, its mark first.
SysResult<std::size_t> write_at(const FileHandle& file, const char* data, std::size_t size, std::uint64_t offset) {
  const Role role = role_of(file);
  WriteStep step = step_into(role, WriteStep::write);
  if (role == Role::meta && std::string_view(data, size).starts_with("SarvexJ")) step = WriteStep::seal;
  if (const auto error = fault_at(step, &size)) return std::unexpected(*error);
  if (size == 0) return 0;
  return os::write_at(file, data, size, offset);
}

SysResult<std::size_t> copy_at(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                               std::uint64_t to_offset, std::size_t size) {
  if (const auto error = fault_at(step_into(role_of(to), WriteStep::restore))) return std::unexpected(*error);
  return os::copy_at(from, from_offset, to, to_offset, size);
}

#ifdef _WIN32
SysResult<void> set_allocation(const FileHandle& file, std::uint64_t length) {
  if (const auto error = fault_at(WriteStep::set_allocation)) return std::unexpected(*error);
  return os::set_allocation(file, length);
}
#endif

SysResult<void> set_end(const FileHandle& file, std::uint64_t length) {
  if (const auto error = fault_at(WriteStep::set_end)) return std::unexpected(*error);
  return os::set_end(file, length);
}

SysResult<void> move_new(std::string_view from, std::string_view to) {
  if (stopped) return std::unexpected(crash_error());
  return os::move_new(from, to);
}

// A copy's removal is where a write, or the settling of what a stopped one left, is over.
void remove(std::string_view path) {
  if (path.ends_with(".old") ? fault_at(WriteStep::commit).has_value() : stopped) return;
  os::remove(path);
}

void remove_held(const FileHandle& file, std::string_view path) {
  if (!stopped) os::remove_held(file, path);
}

void remove_if_same(std::string_view path, const FileIdentity& identity) {
  if (!stopped) os::remove_if_same(path, identity);
}

void remove_created(const FileHandle& file, std::string_view path) {
  if (!stopped) os::remove_created(file, path);
}

}  // namespace native
}  // namespace sarvex::platform
