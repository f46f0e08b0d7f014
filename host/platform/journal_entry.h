// One entry of the journal of writes in flight: its format on disk, made by a write, read and
// removed by recovery. An entry is two files named after the file's identity and a random number:
//   NAME.meta  the header, then the file's absolute path; its mark is written last (sealed), once
//              the copy is whole and before the file's first byte changes;
//   NAME.old   the old content, byte for byte (holes kept as holes, or a clone where the file
//              system shares blocks).
// The .meta is made first and removed last, and held (locked) by whoever works on the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/native_files.h"

namespace sarvex::platform {

inline constexpr std::string_view kEntryPrefix = "w-";
// The longest path an entry names: a 32767-unit Windows path in UTF-8.
inline constexpr std::uint64_t kMaxTargetPath = std::uint64_t{1} << 17;

struct EntryHeader {
  char mark[8];
  native::FileIdentity target;
  std::uint64_t old_size;
  std::int64_t made_at;  // seconds since 1970: an entry whose file cannot be reached expires
  std::uint64_t path_size;
};

// The entry of the write in flight, made by this write and removed by it alone.
struct Entry {
  std::string meta_path;
  std::string old_path;
  FileHandle meta;
  FileHandle old;
  EntryHeader header{};
  bool sealed = false;
};

// A new entry in `folder` for the file `identity` at `absolute_target`, its .meta written but not
// sealed, its .old created empty. Fails when the folder refuses (the write then keeps no copy).
SysResult<void> make_entry(Entry& entry, std::string_view folder, const native::FileIdentity& identity,
                           const std::string& absolute_target, std::uint64_t old_size);

// Marks the entry complete, its copy flushed first when `flush` (and the mark after).
SysResult<void> seal(Entry& entry, bool flush);

// An entry left in the journal, held, as read from its .meta file.
struct LeftEntry {
  std::string meta_path;
  FileHandle meta;
  EntryHeader header{};
  std::string target;
};

// The sealed entry whose .meta is at `meta_path`, held by us; none while another holds it (`busy`),
// or when it is gone, damaged or was never sealed (then removed: its file had not changed yet).
std::optional<LeftEntry> take_entry(const std::string& meta_path, bool& busy);

// The .meta file of every entry in `folder` whose name begins with `prefix`, gathered first:
// settling entries while the folder is enumerated would change it. Nothing in a folder that is not
// private to this user is used.
std::vector<std::string> entries_in(std::string_view folder, std::string_view prefix);

// What the names of every entry of one file begin with.
std::string entry_prefix(const native::FileIdentity& identity);

// The .old file of the entry whose .meta file is `meta_path`.
std::string old_path_of(std::string_view meta_path);

// Removes both files of an entry, the .old first: an entry never lacks its .meta while it has a
// copy. The .meta goes while still held (`meta`).
void remove_entry(const FileHandle& meta, const std::string& meta_path);

}  // namespace sarvex::platform
