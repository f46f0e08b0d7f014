// Whole-file reads and writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

// The bytes of an existing regular file, links followed.
SysResult<std::string> read_file(std::string_view path);

// Replaces the content of `path` by `content`, creating the file if needed. The file keeps its
// identity (inode or file ID, attributes, permissions, links). If anything fails, the file is left
// with its old content (or, if the call created it, removed): never a mix of both, never empty.
SysResult<void> write_file(std::string_view path, std::string_view content);

// While a write is in flight, a journal entry in the user's private state folder names its target
// (absolute path and identity) and holds its old content and the new content's fingerprints, so
// that what a killed write left is found again at the next start, read or write of the path.
// The journal's folder, named by the program's identifier; none when the user has no state folder.
std::optional<std::string> write_journal_folder();

// Names the journal's folder after `identifier`, the running program's, instead of the release
// program's. Called once at start, before any write or recovery.
void set_journal_identifier(std::string_view identifier);

// What start-up recovery did with the journal's entries: old content put back (or a file the
// write was creating removed); entries dropped with nothing to put back (the write had not touched
// the target, or the file there is not the one it was writing); old content set aside beside a
// target that changed since (another program wrote it); entries kept for a later start (a write
// still in flight, or a target that cannot be reached now).
struct StartupRecovery {
  int restored = 0;
  int dropped = 0;
  int set_aside = 0;
  int kept = 0;
};
// Called once at start, before any window opens.
StartupRecovery recover_interrupted_writes();

// Whether the journal entry is flushed to the disk before the target changes, and the target
// before the entry goes (a power cut then also leaves old or new). Off by default: a
// killed process needs no flush, since the system's cache survives it.
void set_flush_for_power_loss(bool flush);

}  // namespace sarvex::platform
