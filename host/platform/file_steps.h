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
  journal,         // writing the journal entry that names the target, in the private state folder
  recovery_file,   // starting the recovery copy in that entry: the new content's fingerprints
  backup,          // copying one chunk of the old content into the entry
  seal,            // marking the entry complete, before the target's first byte changes (or, for a
                   // file the write creates, before the file exists)
  reserve,         // reserving disk space for what the new content adds
  write,           // one write call
  set_allocation,  // Win32: shrinking the allocation size to the new length
  set_end,         // moving the end of file to the new length
  commit,          // removing the journal entry once the new content is whole
  restore,         // writing the old content back after a failure
};

// What an injected fault does to a step. `crash` stops the write where it stands, with no
// clean-up at all, as a killed process would (handles are closed, as the system closes them).
struct WriteFault {
  enum class Kind { fail, short_write, zero_write, crash };
  Kind kind = Kind::fail;
  SysError error = {};
};
inline constexpr std::string_view kSimulatedCrash = "write stopped as if the process had been killed";

// Whether the journal entry is flushed to the disk before the target changes, and the target
// before the entry goes (a power cut then also leaves old or new). Off by default: a
// killed process needs no flush, since the system's cache survives it.
void set_flush_for_power_loss(bool flush);

// Test seam: consulted before each step; an empty function (the default) injects nothing.
using WriteFaultHook = std::function<std::optional<WriteFault>(WriteStep)>;
void set_write_fault_hook(WriteFaultHook hook);
std::optional<WriteFault> injected_fault(WriteStep step);
// The same as the error the step then fails with, a crash included.
std::optional<SysError> injected_error(WriteStep step);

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
  void reset(std::intptr_t handle = -1) {
    if (handle_ != -1) close(handle_);
    handle_ = handle;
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
// One read at `offset`: how many bytes came, 0 at the end of the file.
SysResult<std::size_t> read_at(std::intptr_t handle, char* data, std::size_t size, std::uint64_t offset);

// Copies up to `size` bytes between two files inside the system, where it can (Linux); gives how
// many bytes were copied, 0 when the source has none left or no such copy is available.
#ifdef _WIN32
inline constexpr bool kCopiesInKernel = false;
#else
inline constexpr bool kCopiesInKernel = true;
#endif
SysResult<std::size_t> copy_at(std::intptr_t from, std::uint64_t from_offset, std::intptr_t to,
                               std::uint64_t to_offset, std::size_t size);
// The offset of the first byte at or after `offset` that is not in a hole (the file's size when
// only holes follow); none where the file system cannot tell.
std::optional<std::uint64_t> next_data(std::intptr_t handle, std::uint64_t offset);

// A new file that must not exist yet, for reading and writing, never made through a link at the
// path, and held for us while the handle is open: other processes cannot open it (Windows) or
// try_lock fails on it (POSIX). Owner-only on POSIX; hidden on Windows unless `visible`. Not found:
// the folder does not exist.
SysResult<std::intptr_t> create_new(std::string_view path, bool visible = false);
// An existing regular file, for reading (`write` false) or reading and writing; with
// `follow_links` false, a link at the path is refused instead of followed.
SysResult<std::intptr_t> open_existing(std::string_view path, bool write, bool follow_links = true);
// Whether no other process holds the file that create_new made (it then stays held for us until
// the handle closes). A killed process holds nothing: the system lets go of its files.
bool try_lock(std::intptr_t handle);
SysResult<void> flush(std::intptr_t handle);
// Whether the file belongs to the user we run as.
bool is_own_file(std::intptr_t handle);

// What tells one file from every other while it exists: device and inode on POSIX, volume serial
// and file ID on Windows. A name may come to stand for another file; the identity does not.
struct FileIdentity {
  std::uint64_t parts[3] = {};
  bool operator==(const FileIdentity&) const = default;
};
SysResult<FileIdentity> identity_of(std::intptr_t handle);
SysResult<std::uint64_t> size_of(std::intptr_t handle);
// Removes the name `path` if it stands for the file `identity` itself (a link to it is not).
void remove_if_same(std::string_view path, const FileIdentity& identity);
// The folder, created with its parents when missing, made owner-only, and checked to be the
// user's own and not a link: what only this user can write into. Fails otherwise.
SysResult<void> make_private_folder(std::string_view path);

struct WriteTarget {
  std::intptr_t handle = -1;
  bool created = false;    // the file did not exist before the open (a link's target included)
  bool readable = false;   // opened with read access too, so a backup can be taken
  std::uint64_t old_size = 0;
};

SysResult<WriteTarget> open_for_write(std::string_view path);
// Reserves the space that growing the file from `old_size` to `new_size` bytes needs, without
// changing its length; `false` when the file system cannot reserve (the write then goes ahead
// without a reservation).
SysResult<bool> reserve(std::intptr_t handle, std::uint64_t old_size, std::uint64_t new_size);
// One write at `offset`; returns how many bytes the system took (0 is possible).
SysResult<std::size_t> write_at(std::intptr_t handle, const char* data, std::size_t size,
                                std::uint64_t offset);
// Cuts or extends the file to `length`; consults the set_allocation / set_end faults itself.
SysResult<void> set_length(std::intptr_t handle, std::uint64_t length);
void remove(std::string_view path);
// The path made absolute against the working directory, so that it names the same file for a
// process started elsewhere (Windows: as GetFullPathNameW gives it, in the extended form).
SysResult<std::string> absolute_path(std::string_view path);
// The user's folder for state that outlives the process (XDG_STATE_HOME or ~/.local/state; the
// local application-data folder on Windows); none when the user has none.
std::optional<std::string> state_home();
// Removes the file that open_for_write created through `handle`: the file itself, not a link that
// led to it.
void remove_created(std::intptr_t handle, std::string_view path);

}  // namespace native
}  // namespace sarvex::platform
