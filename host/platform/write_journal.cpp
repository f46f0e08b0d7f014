// The journal's folder and what becomes of the entries that killed writes left (write_journal.h).
#include "platform/write_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_steps.h"
#include "platform/folders.h"
#include "platform/paths.h"

// The journal lives in the user's state folder named by the identifier.
#ifndef SARVEX_IDENTIFIER
#error "SARVEX_IDENTIFIER must be defined by the build"
#endif

namespace sarvex::platform {
namespace {

// An entry whose file cannot be reached (its folder is gone, or refused to us) waits this long
// for a removable drive or a network share to come back, then its old content goes to the
// previous-contents folder.
constexpr std::int64_t kKeptForSeconds = 14 * 24 * 3600;
// A copy never takes more than this share of the free space (1/2): the rest stays for the person.
constexpr std::uint64_t kCopyShareOfFreeSpace = 2;
// How long a write waits for another process's entry of the same file (its write or its recovery).
constexpr auto kWaitForOtherEntry = std::chrono::seconds(3);
constexpr std::size_t kMaxNameBytes = 255;  // a file name's length on every file system we meet
constexpr std::size_t kCompareChunk = std::size_t{1} << 20;
constexpr std::string_view kPreviousContentsFolder = "Velkrand Sarvex \xE2\x80\x93 contenus pr\xC3\xA9" "c\xC3\xA9" "dents";

std::atomic<bool> flush_for_power_loss{false};
// Set before any thread writes, and read only afterwards.
std::string journal_identifier = SARVEX_IDENTIFIER;

std::string join(std::string_view folder, std::string_view name) { return join_path(folder, name, kNativePathStyle); }

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string_view file_name_of(std::string_view path) {
  const auto parent = parent_path(path, kNativePathStyle);
  std::string_view name = parent ? path.substr(parent->size()) : path;
  while (!name.empty() && is_separator(name.front(), kNativePathStyle)) name.remove_prefix(1);
  return name;
}

// "notes.md" gives "notes (contenu précédent).md", then "notes (contenu précédent 2).md"...; the
// stem is cut at a character's start so that the name fits in kMaxNameBytes.
std::string set_aside_name(std::string_view name, int attempt) {
  const auto dot = name.rfind('.');
  std::size_t stem_size = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  if (name.size() - stem_size > 32) stem_size = name.size();  // no extension worth keeping
  std::string suffix = " (contenu pr\xC3\xA9" "c\xC3\xA9" "dent";
  if (attempt > 1) suffix += " " + std::to_string(attempt);
  suffix += ")";
  const std::string_view extension = name.substr(stem_size);
  std::string_view stem = name.substr(0, stem_size);
  const std::size_t room = kMaxNameBytes - suffix.size() - extension.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem = stem.substr(0, cut);
  }
  return std::string(stem).append(suffix).append(extension);
}

enum class Placed { done, taken, refused };

// Puts the old content at `destination`, a name that must be free: by moving the copy there (no
// cost, and nothing in between), else, on another volume, by copying it, holes kept.
Placed place_copy(const std::string& old_path, std::uint64_t old_size, const std::string& destination) {
  auto moved = native::move_new(old_path, destination);
  if (moved) return Placed::done;
  if (moved.error().kind == ErrorKind::already_exists) return Placed::taken;
  if (moved.error().kind != ErrorKind::cross_device) return Placed::refused;
  auto old = native::open_existing(old_path, false, false);
  if (!old) return Placed::refused;
  auto created = native::create_new(destination, true);
  if (!created) return created.error().kind == ErrorKind::already_exists ? Placed::taken : Placed::refused;
  const auto identity = native::identity_of(*created);
  auto copied = copy_range(*old, 0, *created, 0, old_size, true);
  if (copied && flush_for_power_loss) copied = native::flush(*created);
  if (copied) {
    old->reset();
    native::remove(old_path);
    return Placed::done;
  }
  created->reset();
  if (identity) native::remove_if_same(destination, *identity);
  return Placed::refused;
}

// Under the first free set-aside name in `folder`.
bool place_in(std::string_view folder, std::string_view name, const std::string& old_path, std::uint64_t old_size) {
  for (int attempt = 1; attempt <= 100; ++attempt) {
    switch (place_copy(old_path, old_size, join(folder, set_aside_name(name, attempt)))) {
      case Placed::done: return true;
      case Placed::taken: continue;
      case Placed::refused: return false;
    }
  }
  return false;
}

bool place_in_previous_contents(std::string_view name, const std::string& old_path, std::uint64_t old_size) {
  const auto folder = previous_contents_folder();
  return folder && create_folder_tree(*folder) && place_in(*folder, name, old_path, old_size);
}

// Beside the file, where the person last saw it; where that cannot be (no room in the name, a
// read-only folder, the folder gone), in the previous-contents folder.
bool set_aside_copy(const std::string& target, const std::string& old_path, std::uint64_t old_size) {
  const auto parent = parent_path(target, kNativePathStyle);
  const std::string_view name = file_name_of(target);
  if (name.empty()) return false;
  if (parent && place_in(*parent, name, old_path, old_size)) return true;
  return place_in_previous_contents(name, old_path, old_size);
}

// The .old file: a clone where the file system shares blocks, else a copy that keeps holes as
// holes, unless the copy would take more than its share of the free space.
SysResult<void> copy_old_content(Entry& entry, const native::WriteTarget& target) {
  if (native::clone_whole(target.file, entry.old)) return {};
  const auto free = native::free_space(entry.old);
  if (free && native::allocated_size(target.file) > *free / kCopyShareOfFreeSpace)
    return std::unexpected(SysError::of(ErrorKind::disk_full));
  return copy_range(target.file, 0, entry.old, 0, target.old_size, true);
}

enum class Outcome { retired, set_aside, kept };

// Whether `target` holds exactly the bytes of `old`, `size` of them.
bool holds_exactly(const FileHandle& target, const FileHandle& old, std::uint64_t size) {
  const auto target_size = native::size_of(target);
  const auto old_size = native::size_of(old);
  if (!target_size || !old_size || *target_size != size || *old_size != size) return false;
  std::vector<char> have(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompareChunk)));
  std::vector<char> had(have.size());
  for (std::uint64_t at = 0; at < size; at += have.size()) {
    const std::uint64_t chunk = std::min<std::uint64_t>(have.size(), size - at);
    const auto a = read_exact(target, have.data(), chunk, at);
    const auto b = read_exact(old, had.data(), chunk, at);
    if (!a || !*a || !b || !*b || std::memcmp(have.data(), had.data(), static_cast<std::size_t>(chunk)) != 0)
      return false;
  }
  return true;
}

// Whether what stands at the name cannot be looked at now: its folder is missing (a drive or share
// that is away) or refused to us. Anything else at the name (another file, a link, a folder) is
// looked at: the file is not there.
bool unreachable(const std::string& name, ErrorKind kind) {
  if (kind == ErrorKind::access_denied || kind == ErrorKind::sharing_violation) return true;
  if (kind != ErrorKind::not_found) return false;
  const auto parent = parent_path(name, kNativePathStyle);
  if (!parent) return true;
  const auto type = file_type_followed(*parent);
  return !type || !is_folder(*type);
}

// What one held, sealed entry gets. `name` is where the person's file is looked for; `held` is
// that file when the caller has it open (a read or write of it), else it is opened here, no link
// followed. The file is only ever read.
Outcome settle(LeftEntry& entry, const std::string& name, const FileHandle* held) {
  const std::string old_path = old_path_of(entry.meta_path);
  auto old = native::open_existing(old_path, false, false);
  if (!old) {
    remove_entry(entry.meta, entry.meta_path);  // the copy is gone (set aside before a stop): nothing left to keep
    return Outcome::retired;
  }
  std::optional<FileHandle> opened;
  bool reachable = true;
  if (held == nullptr) {
    auto target = native::open_existing(name, false, false);
    if (target) {
      opened = std::move(*target);
      held = &*opened;
    } else {
      reachable = !unreachable(name, target.error().kind);
    }
  }
  if (held != nullptr) {
    const auto identity = native::identity_of(*held);
    if (identity && *identity == entry.header.target && holds_exactly(*held, *old, entry.header.old_size)) {
      old->reset();
      remove_entry(entry.meta, entry.meta_path);
      return Outcome::retired;
    }
  }
  old->reset();
  opened.reset();
  bool placed = false;
  if (reachable) {
    placed = set_aside_copy(name, old_path, entry.header.old_size);
  } else if (now_seconds() - entry.header.made_at >= kKeptForSeconds) {
    placed = place_in_previous_contents(file_name_of(name), old_path, entry.header.old_size);
  }
  if (!placed) return Outcome::kept;
  native::remove_held(entry.meta, entry.meta_path);
  return Outcome::set_aside;
}

std::vector<std::string> journal_entries(std::string_view prefix) {
  const auto folder = write_journal_folder();
  return folder ? entries_in(*folder, prefix) : std::vector<std::string>{};
}

}  // namespace

void set_flush_for_power_loss(bool flush) { flush_for_power_loss = flush; }

void set_journal_identifier(std::string_view identifier) { journal_identifier = identifier; }

std::optional<std::string> write_journal_folder() {
  const auto home = native::state_home();
  if (!home) return std::nullopt;
  return join(join(*home, journal_identifier), "write-journal");
}

std::optional<std::string> previous_contents_folder() {
  const auto documents = native::documents_home();
  if (!documents) return std::nullopt;
  return join(*documents, kPreviousContentsFolder);
}

void keep_old_content(Entry& entry, const std::string& absolute_target, const native::WriteTarget& target,
                      const native::FileIdentity& identity) {
  if (target.created || !target.readable || target.old_size == 0) return;  // nothing to keep, or no way to read it
  if (absolute_target.size() > kMaxTargetPath) return;
  const auto folder = write_journal_folder();
  if (!folder || !native::make_private_folder(*folder)) return;
  auto made = make_entry(entry, *folder, identity, absolute_target, target.old_size);
  if (made) made = copy_old_content(entry, target);
  if (made) made = seal(entry, flush_for_power_loss);
  if (!made) drop(entry);  // no copy: written as a plain write would be (a half-made entry goes too)
}

void drop(Entry& entry) {
  if (!entry.meta) return;
  entry.old.reset();
  remove_entry(entry.meta, entry.meta_path);
  entry.meta.reset();
  entry.sealed = false;
}

void set_aside(Entry& entry, const std::string& absolute_target) {
  if (!entry.sealed) return drop(entry);
  entry.old.reset();  // Windows moves no file that a handle holds without sharing its deletion
  if (set_aside_copy(absolute_target, entry.old_path, entry.header.old_size))
    native::remove_held(entry.meta, entry.meta_path);
  entry.meta.reset();  // kept otherwise: the next start sets the copy aside
  entry.sealed = false;
}

void settle_entries_of(const FileHandle& target, const native::FileIdentity& identity, const std::string& absolute_path,
                       Occasion occasion) {
  for (const auto& meta_path : journal_entries(entry_prefix(identity))) {
    const auto give_up_at = std::chrono::steady_clock::now() + kWaitForOtherEntry;
    bool busy = false;
    auto entry = take_entry(meta_path, busy);
    while (!entry && busy && occasion == Occasion::write && std::chrono::steady_clock::now() < give_up_at) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      entry = take_entry(meta_path, busy);
    }
    if (entry && entry->header.target == identity) (void)settle(*entry, absolute_path, &target);
  }
}

StartupRecovery recover_interrupted_writes(const std::function<bool()>& stop_requested) {
  StartupRecovery report;
  for (const auto& meta_path : journal_entries(kEntryPrefix)) {
    if (stop_requested && stop_requested()) break;
    bool busy = false;
    auto entry = take_entry(meta_path, busy);
    if (!entry) {
      if (busy) ++report.kept;
      else ++report.retired;
      continue;
    }
    switch (settle(*entry, entry->target, nullptr)) {
      case Outcome::retired: ++report.retired; break;
      case Outcome::set_aside: ++report.set_aside; break;
      case Outcome::kept: ++report.kept; break;
    }
  }
  return report;
}

bool flushes_for_power_loss() { return flush_for_power_loss; }

}  // namespace sarvex::platform
