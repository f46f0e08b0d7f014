// Whole-file reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_handle.h"

namespace sarvex::platform {

struct ReadSource {
  FileHandle file;
  std::uint64_t size_hint = 0;  // the size when opened; the file may change meanwhile
};

// An existing regular file, links followed, opened for reading once the entries that a killed
// write left for this very file are settled (write_journal.h). Opened once, it is then either
// read or copied, whichever its size calls for.
SysResult<ReadSource> open_to_read(std::string_view path);

// The bytes of an existing regular file, links followed.
SysResult<std::string> read_file(std::string_view path);
SysResult<std::string> read_file(const ReadSource& opened);

// The same bytes copied into `to`, an empty file of ours, inside the system (Linux), so that they
// never pass through this process's memory: how many. None where the system cannot copy between
// these files, or when the file is empty; the caller then reads the file itself.
SysResult<std::optional<std::uint64_t>> copy_file_into(const ReadSource& opened, const FileHandle& to);

// Replaces the content of `path` by `content`, creating the file if needed. The file keeps its
// identity (inode or file ID, attributes, permissions, links). If anything fails, the file is left
// with its old content (or, if the call created it, removed); if that cannot be done, the old
// content is set aside as recovery sets it aside. `whole`, when given, is called once the new
// content stands whole in the file (handed to the system, and flushed where
// set_flush_for_power_loss asks), before the journal's copy of the old content goes: whoever
// waits for the write need not wait for that removal too. A write that fails never calls it.
SysResult<void> write_file(std::string_view path, std::string_view content,
                           const std::function<void()>& whole = {});

// While a write is in flight, a journal entry in the user's private state folder holds a copy of
// the file's old content (write_journal.h). The journal's folder, named by the program's
// identifier; none when the user has no state folder.
std::optional<std::string> write_journal_folder();

// Names the journal's folder after `identifier`, the running program's, instead of the release
// program's. Called once at start, before any write or recovery.
void set_journal_identifier(std::string_view identifier);

// Where old content goes that cannot be set aside beside its file: "Velkrand Sarvex – contenus
// précédents" in the user's documents folder; none when the user has no documents folder.
std::optional<std::string> previous_contents_folder();

// What start-up recovery did with the entries that killed writes left: entries retired (the file
// holds its old content again, or the write had not yet changed it); old contents set aside for a
// person; entries kept (a write in flight, or a file that cannot be reached now and was written
// less than two weeks ago).
struct StartupRecovery {
  int retired = 0;
  int set_aside = 0;
  int kept = 0;
};
// Settles every entry of the journal; runs in the background once the window is shown, and stops
// between two entries once `stop_requested` says so. It never writes into a person's file.
StartupRecovery recover_interrupted_writes(const std::function<bool()>& stop_requested = {});

// Whether the copy of the old content is flushed to the disk before the target changes, and the
// target before the copy goes (a power cut then also leaves the old content somewhere). Off by
// default: a killed process needs no flush, since the system's cache survives it.
void set_flush_for_power_loss(bool flush);

}  // namespace sarvex::platform
