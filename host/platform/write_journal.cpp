// The journal of writes in flight: its folder, where a write starts its entry, and what recovery
// does with the entries left by writes that did not finish.
#include "platform/write_journal.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/file_steps.h"
#include "platform/folders.h"
#include "platform/native_files.h"
#include "platform/paths.h"

// The journal lives in the user's state folder named by the identifier.
#ifndef SARVEX_IDENTIFIER
#error "SARVEX_IDENTIFIER must be defined by the build"
#endif

namespace sarvex::platform {
namespace {

constexpr std::string_view kJournalPrefix = "w-";

std::string join(std::string_view folder, std::string_view name) { return join_path(folder, name, kNativePathStyle); }

std::string journal_entry_name() {
  char name[24];
  std::snprintf(name, sizeof name, "%.2s%016llx", kJournalPrefix.data(), static_cast<unsigned long long>(random_number()));
  return name;
}

// "notes.md" gives "notes (contenu précédent).md", then "notes (contenu précédent 2).md"...
std::string set_aside_name(std::string_view name, int attempt) {
  const auto dot = name.rfind('.');
  const std::size_t stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::string result(name.substr(0, stem));
  result += " (contenu pr\xC3\xA9" "c\xC3\xA9" "dent";
  if (attempt > 1) result += " " + std::to_string(attempt);
  result += ")";
  return result.append(name.substr(stem));
}

// The old content, when it cannot be put back, beside the target under a visible name that did
// not exist (never through a link), for a person to find.
bool set_aside(const LeftEntry& entry) {
  const auto parent = parent_path(entry.target, kNativePathStyle);
  if (!parent) return false;
  std::string_view name = std::string_view(entry.target).substr(parent->size());
  while (!name.empty() && is_separator(name.front(), kNativePathStyle)) name.remove_prefix(1);
  for (int attempt = 1; attempt <= 50; ++attempt) {
    const std::string path = std::string(entry.target.substr(0, entry.target.size() - name.size())) +
                             set_aside_name(name, attempt);
    auto created = native::create_new(path, true);
    if (!created && created.error().kind == ErrorKind::already_exists) continue;
    if (!created) return false;
    FileHandle file = std::move(*created);
    const auto identity = native::identity_of(file);
    auto copied = copy_old_content(entry, file);
    if (copied && entry.header.old_size == 0) copied = set_length(file, 0);
    if (copied && flushes_for_power_loss()) copied = native::flush(file);
    if (copied) return true;
    file.reset();
    if (identity) native::remove_if_same(path, *identity);
    return false;
  }
  return false;
}

enum class EntryOutcome {
  other_target,  // the entry names another file: left alone
  restored,      // the old content is back, or the file the write created is gone
  dropped,       // nothing to put back: never sealed, the target not the write's, or not an entry
  set_aside,     // the target changed since: left as it is, the old content put beside it
  kept,          // for a later try: a write in flight, or a target that cannot be reached now
  created_kept,  // a read found the file a stopped write was creating: reading removes nothing
};

// What one sealed entry's target gets, the entry held and locked.
EntryOutcome recover_target(const LeftEntry& entry, Occasion occasion) {
  const bool created = (entry.header.flags & kTargetCreated) != 0;
  const EntryOutcome not_the_writes = created ? EntryOutcome::dropped : EntryOutcome::set_aside;
  auto opened = native::open_existing(entry.target, true, false);
  if (!opened) {
    const ErrorKind kind = opened.error().kind;
    if (kind == ErrorKind::not_found) return created ? EntryOutcome::dropped : EntryOutcome::kept;
    if (kind == ErrorKind::sharing_violation || kind == ErrorKind::access_denied) return EntryOutcome::kept;
    return not_the_writes;  // a link, a folder or a device in its place
  }
  FileHandle target = std::move(*opened);
  const auto identity = native::identity_of(target);
  if (!identity) return EntryOutcome::kept;
  if (*identity != entry.header.target) return not_the_writes;
  const auto left = holds_only_what_the_write_left(entry, target);
  if (!left) return EntryOutcome::kept;
  if (!*left) return not_the_writes;
  if (created) {
    if (occasion == Occasion::read) return EntryOutcome::created_kept;
    target.reset();
    native::remove_if_same(entry.target, entry.header.target);
    return EntryOutcome::restored;
  }
  if (!restore_from(*entry.file, entry.header, target)) return EntryOutcome::kept;
  if (flushes_for_power_loss() && !native::flush(target)) return EntryOutcome::kept;
  return EntryOutcome::restored;
}

// One entry left in the journal: for `only` (a path being read or written) or for any target (at
// start). The entry goes once its target needs it no more.
EntryOutcome recover_entry(const std::string& entry_path, const std::optional<std::string>& only, Occasion occasion) {
  auto opened = native::open_existing(entry_path, false, false);
  if (!opened) return EntryOutcome::kept;  // held by a write in flight (Windows), or gone meanwhile
  FileHandle file = std::move(*opened);
  if (!native::try_lock(file)) return EntryOutcome::kept;  // a write in flight (POSIX)
  std::optional<LeftEntry> entry;
  if (native::is_own_file(file)) entry = read_entry(file);
  if (only && (!entry || entry->target != *only)) return EntryOutcome::other_target;
  EntryOutcome outcome = EntryOutcome::dropped;
  if (entry && entry->sealed) outcome = recover_target(*entry, occasion);
  if (outcome == EntryOutcome::set_aside && !set_aside(*entry)) outcome = EntryOutcome::kept;
  if (outcome == EntryOutcome::kept || outcome == EntryOutcome::created_kept) return outcome;
  file.reset();
  native::remove(entry_path);
  return outcome;
}

}  // namespace

namespace {
// Set before any thread writes, and read only afterwards.
std::string journal_identifier = SARVEX_IDENTIFIER;
}  // namespace

void set_journal_identifier(std::string_view identifier) { journal_identifier = identifier; }

std::optional<std::string> write_journal_folder() {
  const auto home = native::state_home();
  if (!home) return std::nullopt;
  return join(join(*home, journal_identifier), "write-journal");
}

SysResult<void> start_entry(Entry& entry, const std::string& target, std::string_view content) {
  const auto folder = write_journal_folder();
  if (!folder || !native::make_private_folder(*folder)) return {};
  for (int attempt = 0; attempt < 8 && !entry.taken(); ++attempt) {  // random names: a clash is chance
    std::string path = join(*folder, journal_entry_name());
    auto created = native::create_new(path);
    if (created) {
      entry.file = std::move(*created);
      entry.path = std::move(path);
    } else if (created.error().kind != ErrorKind::already_exists) {
      return {};
    }
  }
  if (!entry.taken()) return {};
  return fill_entry(entry, target, content);
}

// Entries are gathered first: recovering while the folder is enumerated would change it. Nothing
// in a folder that is not private to this user is used.
Recovery recover_entries(const std::optional<std::string>& only, Occasion occasion) {
  Recovery recovery;
  const auto folder = write_journal_folder();
  if (!folder) return recovery;
  std::vector<std::string> names;
  auto gather = [&names](std::string_view name, FileType type) {
    if (is_regular_file(type) && name.starts_with(kJournalPrefix)) names.emplace_back(name);
  };
  if (!for_each_entry(*folder, gather) || names.empty() || !native::make_private_folder(*folder)) return recovery;
  StartupRecovery& report = recovery.report;
  for (const auto& name : names) {
    switch (recover_entry(join(*folder, name), only, occasion)) {
      case EntryOutcome::other_target: break;
      case EntryOutcome::restored: ++report.restored; break;
      case EntryOutcome::dropped: ++report.dropped; break;
      case EntryOutcome::set_aside: ++report.set_aside; break;
      case EntryOutcome::kept: ++report.kept; break;
      case EntryOutcome::created_kept: recovery.created_kept = true; ++report.kept; break;
    }
  }
  return recovery;
}

StartupRecovery recover_interrupted_writes() { return recover_entries(std::nullopt, Occasion::start).report; }

}  // namespace sarvex::platform
