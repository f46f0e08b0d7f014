// The system calls read_file and write_file are made of; posix/files.cpp and win32/files.cpp
// implement them. Those that change the disk reach the system through native_os.h, the seam where
// the tests' failing twin stands in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/files.h"  // ReadSource

namespace sarvex::platform::native {

// An existing regular file opened for reading, links followed.
SysResult<ReadSource> open_for_read(std::string_view path);
// One read at `offset`: how many bytes came, 0 at the end of the file.
SysResult<std::size_t> read_at(const FileHandle& file, char* data, std::size_t size, std::uint64_t offset);

// Copies up to `size` bytes between two files inside the system, where it can (Linux); gives how
// many bytes were copied, 0 when the source has none left or no such copy is available.
#ifdef _WIN32
inline constexpr bool kCopiesInKernel = false;
#else
inline constexpr bool kCopiesInKernel = true;
#endif
SysResult<std::size_t> copy_at(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                               std::uint64_t to_offset, std::size_t size);
// Makes `to` (empty) a clone of the whole of `from` that shares its blocks until either changes,
// where the file system offers that (Btrfs, XFS); false where it does not, and nothing is changed.
bool clone_whole(const FileHandle& from, const FileHandle& to);
// The offset of the first byte at or after `offset` that is not in a hole (the file's size when
// only holes follow); none where the file system cannot tell.
std::optional<std::uint64_t> next_data(const FileHandle& file, std::uint64_t offset);
// The offset of the first hole at or after `offset` (the file's size when none follows); none
// where the file system cannot tell.
std::optional<std::uint64_t> next_hole(const FileHandle& file, std::uint64_t offset);
// The disk space the file's content takes: less than its size for a file with holes.
std::uint64_t allocated_size(const FileHandle& file);
// The free space of the file system that holds the file, as the user may use it; none when unknown.
std::optional<std::uint64_t> free_space(const FileHandle& file);

// A new file that must not exist yet, for reading and writing, never made through a link at the
// path, and held for us while the handle is open: other processes cannot open it (Windows), or
// open_held fails on it (POSIX). Owner-only on POSIX; hidden on Windows unless `visible`. Not
// found: the folder does not exist.
SysResult<FileHandle> create_new(std::string_view path, bool visible = false);
// An existing regular file, for reading (`write` false) or reading and writing; with
// `follow_links` false, a link at the path is refused instead of followed.
SysResult<FileHandle> open_existing(std::string_view path, bool write, bool follow_links = true);
// An existing regular file of ours, no link followed, held as create_new holds one; a
// sharing violation while another handle holds it (a write in flight, or recovery in another
// process). A killed process holds nothing: the system lets go of its files.
SysResult<FileHandle> open_held(std::string_view path);
SysResult<void> flush(const FileHandle& file);
// Whether the file belongs to the user we run as.
bool is_own_file(const FileHandle& file);
// Gives the file at `from` the name `to` on the same volume, never replacing what is at `to` (a
// link there included): already_exists then; another volume fails with cross_device.
SysResult<void> move_new(std::string_view from, std::string_view to);

// What tells one file from every other while it exists: device and inode on POSIX, volume serial
// and file ID on Windows. A name may come to stand for another file; the identity does not.
struct FileIdentity {
  std::uint64_t parts[3] = {};
  bool operator==(const FileIdentity&) const = default;
};
SysResult<FileIdentity> identity_of(const FileHandle& file);
SysResult<std::uint64_t> size_of(const FileHandle& file);
// Removes the name `path` if it stands for the file `identity` itself (a link to it is not).
void remove_if_same(std::string_view path, const FileIdentity& identity);
// The folder, created with its parents when missing, made owner-only, and checked to be the
// user's own and not a link: what only this user can write into. Fails otherwise.
SysResult<void> make_private_folder(std::string_view path);

struct WriteTarget {
  FileHandle file;
  bool created = false;    // the file did not exist before the open (a link's target included)
  bool readable = false;   // opened with read access too, so a backup can be taken
  std::uint64_t old_size = 0;
};

SysResult<WriteTarget> open_for_write(std::string_view path);
// Reserves the space that growing the file from `old_size` to `new_size` bytes needs, without
// changing its length; `false` when the file system cannot reserve (the write then goes ahead
// without a reservation).
SysResult<bool> reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size);
// One write at `offset`; returns how many bytes the system took (0 is possible).
SysResult<std::size_t> write_at(const FileHandle& file, const char* data, std::size_t size, std::uint64_t offset);
// Whether the system keeps an allocation size apart from the end of file (Win32), which
// set_allocation cuts; where it does not, set_allocation is neither called nor defined.
#ifdef _WIN32
inline constexpr bool kHasAllocationSize = true;
#else
inline constexpr bool kHasAllocationSize = false;
#endif
SysResult<void> set_allocation(const FileHandle& file, std::uint64_t length);
// Cuts or extends the file to `length` by moving its end.
SysResult<void> set_end(const FileHandle& file, std::uint64_t length);
void remove(std::string_view path);
// Removes the name `path` of a file we hold (create_new or open_held made `file`) while still
// holding it, so that no one can take it up between our last use and its removal.
void remove_held(const FileHandle& file, std::string_view path);
// The path made absolute against the working directory, so that it names the same file for a
// process started elsewhere (Windows: as GetFullPathNameW gives it, in the extended form).
SysResult<std::string> absolute_path(std::string_view path);
// The user's folder for state that outlives the process (XDG_STATE_HOME or ~/.local/state; the
// local application-data folder on Windows); none when the user has none.
std::optional<std::string> state_home();
// The user's documents folder (XDG_DOCUMENTS_DIR, from the environment or the user-dirs file,
// else ~/Documents; the Documents known folder on Windows); none when the user has none.
std::optional<std::string> documents_home();
// Removes the file that open_for_write created through `file`: the file itself, not a link that
// led to it.
void remove_created(const FileHandle& file, std::string_view path);

}  // namespace sarvex::platform::native
