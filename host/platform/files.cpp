// The portable half of read_file and write_file: the read loop, and the recovery file that keeps
// the old content, whole, when a write fails or its process is killed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/win32_paths.h"

#ifndef SARVEX_IDENTIFIER
#error "SARVEX_IDENTIFIER must be defined by the build"
#endif

namespace sarvex::platform {
namespace {

constexpr std::string_view kShortWrite = "failed to write whole buffer";
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;  // the memory a backup takes, whatever the file's size

// The recovery file: this header, then the old content. The header is written last, so a file
// without it was never complete and the target was never touched.
constexpr char kMagic[8] = {'S', 'a', 'r', 'v', 'e', 'x', 'R', '1'};
constexpr std::uint64_t kTargetWasAbsent = 1;  // the write created the target: recovering removes it
struct RecoveryHeader {
  char magic[8];
  std::uint64_t old_size;
  std::uint64_t flags;
};
constexpr std::uint64_t kHeaderSize = sizeof(RecoveryHeader);

std::atomic<bool> flush_for_power_loss{false};

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
WriteFaultHook& hook() {
  static WriteFaultHook h;
  return h;
}

SysError crash_error() { return SysError::text(kSimulatedCrash); }
bool is_crash(const SysError& e) { return e.fixed_text == kSimulatedCrash; }


// Writes all of `data` at `offset`.
SysResult<void> write_all(std::intptr_t handle, std::string_view data, std::uint64_t offset, WriteStep step) {
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, kMaxWriteChunk);
    if (const auto fault = injected_fault(step)) {
      if (fault->kind == WriteFault::Kind::crash) return std::unexpected(crash_error());
      if (fault->kind == WriteFault::Kind::fail) return std::unexpected(fault->error);
      if (fault->kind == WriteFault::Kind::zero_write) chunk = 0;
      else chunk = std::max<std::size_t>(1, chunk / 2);
    }
    std::size_t written = 0;
    if (chunk > 0) {
      auto result = native::write_at(handle, data.data() + done, chunk, offset + done);
      if (!result) return std::unexpected(result.error());
      written = *result;
    }
    if (written == 0) return std::unexpected(SysError::text(kShortWrite));
    done += written;
  }
  return {};
}

bool all_zero(std::string_view chunk) {
  return chunk.empty() || (chunk.front() == 0 && std::memcmp(chunk.data(), chunk.data() + 1, chunk.size() - 1) == 0);
}

// Copies `length` bytes in bounded chunks. Into a recovery file, chunks of zeros are left as holes,
// so a sparse file's backup stays small; the last byte is always written, which sets the length.
SysResult<void> copy_range(std::intptr_t from, std::uint64_t from_offset, std::intptr_t to, std::uint64_t to_offset,
                           std::uint64_t length, WriteStep step, bool holes) {
  std::vector<char> buffer;
  std::uint64_t done = 0;
  while (done < length) {
    if (holes && done + 1 < length) {  // skip what the file system says is a hole
      const auto data = native::next_data(from, from_offset + done);
      if (data && *data > from_offset + done) {
        done = std::min(*data - from_offset, length - 1);
        continue;
      }
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyChunk));
    if (native::kCopiesInKernel) {  // no trip through our memory
      if (const auto fault = injected_error(step)) return std::unexpected(*fault);
      auto copied = native::copy_at(from, from_offset + done, to, to_offset + done, want);
      if (!copied) return std::unexpected(copied.error());
      if (*copied > 0) {
        done += *copied;
        continue;
      }
    }
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyChunk)));
    auto got = native::read_at(from, buffer.data(), want, from_offset + done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(SysError::text(kShortWrite));  // the source shrank meanwhile
    const std::string_view chunk(buffer.data(), *got);
    std::string_view put = chunk;
    if (holes && all_zero(chunk)) put = done + *got == length ? chunk.substr(chunk.size() - 1) : std::string_view();
    if (!put.empty()) {
      const std::uint64_t at = to_offset + done + (chunk.size() - put.size());
      if (auto written = write_all(to, put, at, step); !written) return written;
    }
    done += *got;
  }
  return {};
}

// Beside the target, named after it (hashed, so that any name fits), beginning with a dot so that
// list_dir never shows it. None for a path without a name.
std::optional<std::string> recovery_path(std::string_view path) {
  const auto parent = parent_path(path, kNativePathStyle);
  if (!parent) return std::nullopt;
  std::string_view name = path.substr(parent->size());
  while (!name.empty() && (name.front() == '/' || (kNativePathStyle == PathStyle::win32 && name.front() == '\\')))
    name.remove_prefix(1);
  if (name.empty() || name.find_first_of(kNativePathStyle == PathStyle::win32 ? "/\\" : "/") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char tail[40];
  std::snprintf(tail, sizeof tail, ".sarvex-recovery-%016llx", static_cast<unsigned long long>(hash));
  std::string result(path.substr(0, path.size() - name.size()));
  return result + tail;
}

SysResult<void> write_header(std::intptr_t recovery, std::uint64_t old_size, std::uint64_t flags) {
  RecoveryHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.old_size = old_size;
  header.flags = flags;
  return write_all(recovery, std::string_view(reinterpret_cast<const char*>(&header), sizeof header), 0,
                   WriteStep::seal);
}

// Puts the old content back from the recovery file, cut to its old length.
SysResult<void> restore_from(std::intptr_t recovery, std::intptr_t target, std::uint64_t old_size) {
  if (auto copied = copy_range(recovery, kHeaderSize, target, 0, old_size, WriteStep::restore, false); !copied)
    return copied;
  return native::set_length(target, old_size);
}

// What recover() found and did.
enum class Recovered {
  nothing,    // no recovery file
  put_back,   // the old content is back (or the file the write created is gone)
  discarded,  // never sealed: the target was not touched; the recovery file is gone
  not_ours,   // another user's file: neither used nor removed
  busy,       // a write in flight in another process holds it
  failed,     // could not be put back now: it stays for a later try
};

// A recovery file left by a write that did not finish: the old content goes back (or the file
// that write created goes away), then the recovery file. Best effort: what cannot be recovered now
// stays for the next call. A link at the recovery file's name is never followed.
Recovered recover(std::string_view path, const std::string& recovery) {
  auto opened = native::open_existing(recovery, false, false);
  if (!opened) return opened.error().kind == ErrorKind::sharing_violation ? Recovered::busy : Recovered::nothing;
  native::ScopedFile file(*opened);
  if (!native::try_lock(file.get())) return Recovered::busy;
  if (!native::is_own_file(file.get())) return Recovered::not_ours;
  RecoveryHeader header{};
  auto got = native::read_at(file.get(), reinterpret_cast<char*>(&header), sizeof header, 0);
  if (!got) return Recovered::failed;
  const bool sealed = *got == sizeof header && std::memcmp(header.magic, kMagic, sizeof kMagic) == 0;
  if (sealed) {
    if (header.flags & kTargetWasAbsent) {
      native::remove(path);
    } else {
      auto target = native::open_existing(path, true);
      if (!target) return Recovered::failed;
      native::ScopedFile target_file(*target);
      if (!restore_from(file.get(), target_file.get(), header.old_size)) return Recovered::failed;
      if (flush_for_power_loss && !native::flush(target_file.get())) return Recovered::failed;
    }
  }
  // Complete and put back, or never complete (the target was not touched yet).
  file.reset();
  native::remove(recovery);
  return sealed ? Recovered::put_back : Recovered::discarded;
}

// The journal: one small file per write in flight, in the user's state folder, holding this
// mark and the target's absolute path. Its writer holds it open (and so locked) until the write
// ends, so that start-up recovery in another process leaves a live write alone.
constexpr std::string_view kJournalMark = "SarvexJ1\n";
constexpr std::string_view kJournalPrefix = "w-";
constexpr std::size_t kMaxJournalEntry = std::size_t{1} << 17;  // a 32767-unit Windows path in UTF-8
constexpr char kSeparator = kNativePathStyle == PathStyle::win32 ? '\\' : '/';

std::string join(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != kSeparator && joined.back() != '/') joined += kSeparator;
  return joined.append(name);
}

std::string journal_entry_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char name[24];
  std::snprintf(name, sizeof name, "%.2s%016llx", kJournalPrefix.data(), static_cast<unsigned long long>(random()));
  return name;
}

// The target an entry names: an absolute path and nothing else, or none.
std::optional<std::string> journal_target(std::string_view record) {
  if (!record.starts_with(kJournalMark)) return std::nullopt;
  const std::string_view target = record.substr(kJournalMark.size());
  if (target.empty() || target.find('\0') != std::string_view::npos) return std::nullopt;
  // Windows: a drive, share or verbatim root with its separator ("C:x" and "\\x" are relative).
  const bool absolute = kNativePathStyle == PathStyle::win32 ? win32_root_length(target) > 2 : target.front() == '/';
  if (!absolute) return std::nullopt;
  return std::string(target);
}

enum class EntryOutcome { restored, dropped, kept };

// One entry at start: its target's recovery file goes through recover(), as the next read or write
// of the target would put it back; then the entry goes, unless that must wait.
EntryOutcome recover_entry(const std::string& entry_path) {
  auto opened = native::open_existing(entry_path, false, false);
  if (!opened) return EntryOutcome::kept;  // held by a write in flight (Windows), or gone meanwhile
  native::ScopedFile entry(*opened);
  if (!native::try_lock(entry.get())) return EntryOutcome::kept;  // a write in flight (POSIX)
  Recovered recovered = Recovered::nothing;
  if (native::is_own_file(entry.get())) {
    std::string record(kMaxJournalEntry + 1, '\0');
    std::size_t used = 0;
    while (used < record.size()) {
      auto got = native::read_at(entry.get(), record.data() + used, record.size() - used, used);
      if (!got || *got == 0) break;
      used += *got;
    }
    record.resize(used > kMaxJournalEntry ? 0 : used);
    if (const auto target = journal_target(record)) {
      if (const auto recovery = recovery_path(*target)) recovered = recover(*target, *recovery);
    }
  }
  if (recovered == Recovered::busy || recovered == Recovered::failed) return EntryOutcome::kept;
  entry.reset();
  native::remove(entry_path);
  return recovered == Recovered::put_back ? EntryOutcome::restored : EntryOutcome::dropped;
}

// The old state saved beside the target before its first byte changes: a copy of the old
// content, or, for a file the write is about to create, a mark that it did not exist. None when
// none can be made: the file is not readable (write-only, or shared for writing only), the folder
// refuses a new file, or the volume has no room for the copy; the write then goes ahead as a plain
// write would.
struct Backup {
  std::optional<std::string> path;
  std::string target;  // absolute: what the journal entry names
  native::ScopedFile file;
  std::optional<std::string> entry_path;
  native::ScopedFile entry;

  bool taken() const { return file.get() != -1; }
  void drop() {
    file.reset();
    if (path) native::remove(*path);
    drop_entry();
  }
  // After the recovery file, never before: an entry without one is only dropped at start.
  void drop_entry() {
    entry.reset();
    if (entry_path) native::remove(*entry_path);
    entry_path.reset();
  }
};

// The journal entry naming the target, written before the recovery file is made. Best effort:
// without a journal (no state folder, no room), the next read or write of the path still recovers.
SysResult<void> write_journal_entry(Backup& backup) {
  const auto folder = write_journal_folder();
  if (!folder) return {};
  const std::string path = join(*folder, journal_entry_name());
  auto created = native::create_new(path);
  if (!created && created.error().kind == ErrorKind::not_found && create_folder_tree(*folder))
    created = native::create_new(path);
  if (!created) return {};
  backup.entry.reset(*created);
  backup.entry_path = path;
  std::string record(kJournalMark);
  record += backup.target;
  auto written = write_all(backup.entry.get(), record, 0, WriteStep::journal);
  if (written && flush_for_power_loss) written = native::flush(backup.entry.get());
  if (!written) {
    if (is_crash(written.error())) return written;
    backup.drop_entry();
  }
  return {};
}

// Success, or a failure that only means "no backup" (it was dropped), or a failure of the write.
SysResult<void> settle(Backup& backup, SysResult<void> made) {
  if (made || is_crash(made.error())) return made;
  backup.drop();
  if (made.error().kind == ErrorKind::disk_full) return {};  // no room for a copy: write without one
  return made;
}

SysResult<void> create_backup_file(Backup& backup) {
  if (auto journaled = write_journal_entry(backup); !journaled) return journaled;
  if (const auto fault = injected_error(WriteStep::recovery_file)) return std::unexpected(*fault);
  if (auto created = native::create_new(*backup.path))
    backup.file.reset(*created);
  else
    backup.drop_entry();
  return {};
}

SysResult<void> seal(Backup& backup, std::uint64_t old_size, std::uint64_t flags) {
  SysResult<void> made = {};
  if (flush_for_power_loss) made = native::flush(backup.file.get());
  if (made) made = write_header(backup.file.get(), old_size, flags);
  if (made && flush_for_power_loss) made = native::flush(backup.file.get());
  return made;
}

// Before a file is created: the mark that it did not exist, so that a killed write removes it.
SysResult<void> mark_absent(Backup& backup) {
  if (auto created = create_backup_file(backup); !created || !backup.taken()) return created;
  return settle(backup, seal(backup, 0, kTargetWasAbsent));
}

SysResult<void> copy_old_content(Backup& backup, const native::WriteTarget& target) {
  if (!target.readable) return {};
  if (auto created = create_backup_file(backup); !created || !backup.taken()) return created;
  auto made = copy_range(target.handle, 0, backup.file.get(), kHeaderSize, target.old_size, WriteStep::backup, true);
  if (made) made = seal(backup, target.old_size, 0);
  return settle(backup, made);
}

bool is_missing(std::string_view path) {
  const auto attributes = attributes_followed(path);
  return !attributes && attributes.error().kind == ErrorKind::not_found;
}

}  // namespace

void set_write_fault_hook(WriteFaultHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

// The hook runs unlocked, so that it may itself read or write files (a test that starts
// recovery in the middle of a write).
std::optional<WriteFault> injected_fault(WriteStep step) {
  WriteFaultHook current;
  {
    std::lock_guard lock(hook_mutex());
    if (!hook()) return std::nullopt;
    current = hook();
  }
  return current(step);
}

std::optional<SysError> injected_error(WriteStep step) {
  const auto fault = injected_fault(step);
  if (!fault) return std::nullopt;
  return fault->kind == WriteFault::Kind::crash ? crash_error() : fault->error;
}

void set_flush_for_power_loss(bool flush) { flush_for_power_loss = flush; }

std::optional<std::string> write_journal_folder() {
  const auto home = native::state_home();
  if (!home) return std::nullopt;
  return join(join(*home, SARVEX_IDENTIFIER), "write-journal");
}

// Entries are gathered first: recovering while the folder is enumerated would change it.
StartupRecovery recover_interrupted_writes() {
  StartupRecovery report;
  const auto folder = write_journal_folder();
  if (!folder) return report;
  std::vector<std::string> names;
  auto gather = [&names](std::string_view name, FileAttributes attributes) {
    if (is_regular_file(attributes) && name.starts_with(kJournalPrefix)) names.emplace_back(name);
  };
  if (!for_each_entry(*folder, gather)) return report;
  for (const auto& name : names) {
    switch (recover_entry(join(*folder, name))) {
      case EntryOutcome::restored: ++report.restored; break;
      case EntryOutcome::dropped: ++report.dropped; break;
      case EntryOutcome::kept: ++report.kept; break;
    }
  }
  return report;
}

// Reads until the system reports the end: the size seen at the open is only the first capacity,
// since the file may grow or shrink meanwhile. The buffer grows geometrically and without
// zero-filling, the bytes being overwritten by the read at once.
SysResult<std::string> read_file(std::string_view path) {
  if (const auto absolute = native::absolute_path(path)) {
    if (const auto recovery = recovery_path(*absolute)) (void)recover(*absolute, *recovery);
  }
  auto opened = native::open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  const native::ScopedFile file(opened->handle);
  std::string data;
  std::size_t capacity = static_cast<std::size_t>(opened->size_hint) + 1;  // +1: the end is seen at once
  std::size_t used = 0;
  try {
    for (;;) {
      if (used == data.size()) {
        data.resize_and_overwrite(capacity, [capacity](char*, std::size_t) { return capacity; });
        capacity *= 2;
      }
      auto got = native::read_some(file.get(), data.data() + used, data.size() - used);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      used += *got;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(SysError::of(ErrorKind::out_of_memory));
  } catch (const std::length_error&) {
    return std::unexpected(SysError::of(ErrorKind::out_of_memory));
  }
  data.resize(used);
  return data;
}

// In place, never by replacing the file: the same file must keep its identity, attributes and
// links. Before the first byte changes, the old content is copied in bounded chunks to a recovery
// file beside the target, and the space the new content adds is reserved. A failure puts the old
// content back from that copy; a killed process leaves the copy, which the next read or write of
// the path puts back. Either way the file holds the old content or the new one, whole.
SysResult<void> write_file(std::string_view path, std::string_view content) {
  if (const auto fault = injected_error(WriteStep::open)) return std::unexpected(*fault);
  Backup backup;
  if (auto absolute = native::absolute_path(path)) {
    backup.path = recovery_path(*absolute);
    backup.target = std::move(*absolute);
  }
  if (backup.path) {
    (void)recover(backup.target, *backup.path);
    if (is_missing(path)) {
      if (auto marked = mark_absent(backup); !marked) {
        if (!is_crash(marked.error())) backup.drop();
        return std::unexpected(marked.error());
      }
    }
  }
  auto opened = native::open_for_write(path);
  if (!opened) {
    backup.drop();
    return std::unexpected(opened.error());
  }
  const native::WriteTarget target = *opened;
  native::ScopedFile file(target.handle);

  auto give_up = [&](SysError error) -> SysResult<void> {
    if (is_crash(error)) return std::unexpected(error);  // as killed: everything stays as it is
    if (target.created) native::remove_created(file.get(), path);
    file.reset();
    backup.drop();
    return std::unexpected(error);
  };

  std::optional<SysError> failure;
  try {
    if (!target.created && backup.taken()) backup.drop();  // made meanwhile by someone else
    if (!target.created && backup.path) {
      if (auto copied = copy_old_content(backup, target); !copied) return give_up(copied.error());
    }
    if (const auto fault = injected_error(WriteStep::reserve)) return give_up(*fault);
    if (auto reserved = native::reserve(file.get(), target.old_size, content.size()); !reserved)
      return give_up(reserved.error());

    auto written = write_all(file.get(), content, 0, WriteStep::write);
    if (written) written = native::set_length(file.get(), content.size());
    if (written && flush_for_power_loss && backup.taken()) written = native::flush(file.get());
    if (written) {
      if (const auto fault = injected_error(WriteStep::commit)) written = std::unexpected(*fault);
    }
    if (!written) {
      if (!is_crash(written.error()) && !target.created && backup.taken())
        (void)restore_from(backup.file.get(), file.get(), target.old_size);
      return give_up(written.error());
    }
  } catch (const std::bad_alloc&) {
    failure = SysError::of(ErrorKind::out_of_memory);
  }
  if (failure) return give_up(*failure);
  file.reset();
  backup.drop();
  return {};
}

}  // namespace sarvex::platform
