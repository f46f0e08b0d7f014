// The journal of writes in flight, in the user's private state folder (owner-only, checked to be
// the user's and not a link), so that nothing anyone else can write is ever read as a copy of old
// content: where write_file starts its entry, and what recovery does with the entries left.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/recovery_file.h"

namespace sarvex::platform {

// The entry naming `target` and holding the new content's fingerprints, before the target is
// opened. Without a private folder or room for the entry, the write goes ahead as a plain write
// (the entry is then not taken).
SysResult<void> start_entry(Entry& entry, const std::string& target, std::string_view content);

enum class Occasion { start, write, read };
struct Recovery {
  StartupRecovery report;
  bool created_kept = false;  // a read found the file a stopped write was creating
};
// The entries left for `only` (a path being read or written), or for any target (at start).
Recovery recover_entries(const std::optional<std::string>& only, Occasion occasion);

}  // namespace sarvex::platform
