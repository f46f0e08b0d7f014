// The journal of writes in flight, in the user's private state folder (owner-only, checked to be
// the user's and not a link), so that nothing anyone else can write is ever read as a copy of old
// content.
//
// While a write changes a file in place, a copy of the file's old content stays in an entry of
// the journal; the write removes it once the new content is whole. An entry left by a killed
// write is settled at the next start (in the background) and at the next read or write of the
// same file (found by its identity, whatever the path's spelling): if the file holds the old
// content, the entry goes; otherwise the old content is set aside where a person finds it, beside
// the file under a visible name or in the previous-contents folder. The file itself is never
// written, truncated or removed by recovery: other programs may write it without any lock, so no
// check-then-restore could be made safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/journal_entry.h"
#include "platform/native_files.h"

namespace sarvex::platform {

// Before the target's first byte changes: a copy of its old content in a new, sealed entry. No
// copy is made, and the write goes ahead as a plain write, where none is needed or none can be
// made: a new or empty file, a file that cannot be read, no private folder, a copy that fails or
// would take more than half the free space.
void keep_old_content(Entry& entry, const std::string& absolute_target, const native::WriteTarget& target,
                      const native::FileIdentity& identity);

// Whether the copy is flushed to the disk before the target changes, and the target before the
// copy goes (set_flush_for_power_loss).
bool flushes_for_power_loss();

// The write is over and its entry goes (nothing happens when there is none).
void drop(Entry& entry);

// The write failed and its old content could not be put back: the copy is set aside for a person
// (beside `absolute_target`, else in the previous-contents folder); kept in the journal when
// neither can take it.
void set_aside(Entry& entry, const std::string& absolute_target);

enum class Occasion { read, write };
// The entries that killed writes left for the file `target` (open, with its identity), settled
// before it is read or written under `absolute_path`. A write waits, for a few seconds at most,
// for an entry of the same file that another process holds; a read leaves it.
void settle_entries_of(const FileHandle& target, const native::FileIdentity& identity, const std::string& absolute_path,
                       Occasion occasion);

}  // namespace sarvex::platform
