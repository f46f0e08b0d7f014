// The recovery file: one journal entry per write in flight, holding what puts its target back.
// An entry holds, in this order:
//   the header, written again with its mark once the entry is complete (sealed);
//   the point where the write last stopped inside a chunk, with the fingerprint of what it had
//   written of that chunk (only after a short write);
//   the target's absolute path;
//   the fingerprint of each chunk of the new content;
//   the old content (none for a file the write creates).
// Its writer holds it open, and so locked, until the write ends: recovery leaves a live write alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/native_files.h"
#include "platform/write_faults.h"

namespace sarvex::platform {

constexpr std::uint64_t kTargetCreated = 1;  // the write created the target: recovering removes it

struct EntryHeader {
  char mark[8];
  std::uint64_t flags;
  native::FileIdentity target;
  std::uint64_t old_size;
  std::uint64_t new_size;
  std::uint64_t key;  // of the fingerprints: random, and seen by no one else
  std::uint64_t path_size;
};
struct Progress {
  std::uint64_t offset;
  std::uint64_t fingerprint;
};

// Whether the entry is flushed to the disk before the target changes, and the target before the
// entry goes (see set_flush_for_power_loss).
bool flushes_for_power_loss();

// A random number for the fingerprints' key and the entries' names.
std::uint64_t random_number();

// The entry of the write in flight, made by this write and removed by it alone.
struct Entry {
  std::optional<std::string> path;
  FileHandle file;
  EntryHeader header{};
  std::string_view content;
  bool sealed = false;

  bool taken() const { return static_cast<bool>(file); }
  void drop();
  // Before each write call that starts inside a chunk (the previous one was short): where the
  // write stands, so that what it leaves there can be told from anyone else's bytes. Best effort:
  // without it, what a stop there leaves is only kept, not put back.
  void note_progress(std::uint64_t done);
};

// Into a taken entry: the header, the target's absolute path and the new content's fingerprints.
// A failure that only means "no copy" drops the entry and is no failure; a crash stays one.
SysResult<void> fill_entry(Entry& entry, const std::string& target, std::string_view content);

// Before the target's first byte changes: its identity and its old content in the entry, or, for
// a file the write has just created, the mark that it did not exist. Without a way to copy, the
// entry is dropped and the write goes ahead as a plain write would.
SysResult<void> keep_old_state(Entry& entry, const native::WriteTarget& target);

// Puts the old content back from the entry, cut to its old length.
SysResult<void> restore_from(const FileHandle& entry, const EntryHeader& header, const FileHandle& target);

// An entry left by a write that did not finish, as recovery reads it.
struct LeftEntry {
  const FileHandle* file = nullptr;
  EntryHeader header{};
  Progress progress{};
  std::string target;
  bool sealed = false;
};

// The entry's header and target; none for what is not an entry of ours.
std::optional<LeftEntry> read_entry(const FileHandle& file);

// Whether the target holds what the interrupted write could have left, and nothing else.
SysResult<bool> holds_only_what_the_write_left(const LeftEntry& entry, const FileHandle& target);

// Copies the entry's old content into `to` (a new file), holes kept as holes.
SysResult<void> copy_old_content(const LeftEntry& entry, const FileHandle& to);

}  // namespace sarvex::platform
