// The programs' native_files.h calls that change the disk: straight to the system (native_os.h).
// The tests link a failing twin of this file instead (tests/support/native_faults.cpp), which
// defines the same functions.
#include "platform/native_os.h"

namespace sarvex::platform::native {

// The os:: in these bodies is essential: without it the name would find the function itself and
// recurse without end.
SysResult<WriteTarget> open_for_write(std::string_view path) { return os::open_for_write(path); }
// The default for `visible` is declared in native_files.h alone; the os:: function has none and
// must be given the value.
SysResult<FileHandle> create_new(std::string_view path, bool visible) { return os::create_new(path, visible); }
SysResult<bool> reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size) {
  return os::reserve(file, old_size, new_size);
}
// A short count is passed on as it came, with no retry here, so continuing from the new offset is
// up to the caller.
SysResult<std::size_t> write_at(const FileHandle& file, const char* data, std::size_t size, std::uint64_t offset) {
  return os::write_at(file, data, size, offset);
}
SysResult<std::size_t> copy_at(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                               std::uint64_t to_offset, std::size_t size) {
  return os::copy_at(from, from_offset, to, to_offset, size);
}
#ifdef _WIN32
// Guarded like its os:: counterpart. Elsewhere the declaration has no definition, so callers must
// test kHasAllocationSize at compile time.
SysResult<void> set_allocation(const FileHandle& file, std::uint64_t length) { return os::set_allocation(file, length); }
#endif
SysResult<void> set_end(const FileHandle& file, std::uint64_t length) { return os::set_end(file, length); }
SysResult<void> move_new(std::string_view from, std::string_view to) { return os::move_new(from, to); }
// The removals return nothing, so a caller cannot learn here whether the name is gone.
void remove(std::string_view path) { os::remove(path); }
void remove_held(const FileHandle& file, std::string_view path) { os::remove_held(file, path); }
void remove_if_same(std::string_view path, const FileIdentity& identity) { os::remove_if_same(path, identity); }
void remove_created(const FileHandle& file, std::string_view path) { os::remove_created(file, path); }

}  // namespace sarvex::platform::native
