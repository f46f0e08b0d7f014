// The portable half of read_file and write_file: the read loop, and the journal entry that keeps
// the old content, whole, when a write fails or its process is killed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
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
constexpr int kFileNotFound = 2;  // ENOENT and ERROR_FILE_NOT_FOUND alike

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


// Writes all of `data` at `offset`; `before_call` hears how much is done before each write call,
// and the step's fault, if any, comes after it.
SysResult<void> write_all(std::intptr_t handle, std::string_view data, std::uint64_t offset,
                          std::optional<WriteStep> step, const std::function<void(std::size_t)>& before_call = {}) {
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, kMaxWriteChunk);
    if (before_call) before_call(done);
    if (const auto fault = step ? injected_fault(*step) : std::nullopt) {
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

// Copies `length` bytes in bounded chunks. Into a journal entry, chunks of zeros are left as holes,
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

// The journal: one entry per write in flight, in the user's private state folder (owner-only,
// checked to be the user's and not a link), so that nothing anyone else can write is ever read as
// a copy of old content. An entry holds, in this order:
//   the header, written again with its mark once the entry is complete (sealed);
//   the point where the write last stopped inside a chunk, with the fingerprint of what it had
//   written of that chunk (only after a short write);
//   the target's absolute path;
//   the fingerprint of each chunk of the new content;
//   the old content (none for a file the write creates).
// Its writer holds it open, and so locked, until the write ends: recovery leaves a live write alone.
constexpr char kEntryMark[8] = {'S', 'a', 'r', 'v', 'e', 'x', 'J', '2'};
constexpr std::string_view kJournalPrefix = "w-";
constexpr std::uint64_t kTargetCreated = 1;  // the write created the target: recovering removes it
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kMaxTargetPath = std::uint64_t{1} << 17;  // a 32767-unit Windows path in UTF-8
constexpr std::uint64_t kOldContentAlignment = 4096;
constexpr char kSeparator = kNativePathStyle == PathStyle::win32 ? '\\' : '/';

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
constexpr std::uint64_t kProgressAt = sizeof(EntryHeader);
constexpr std::uint64_t kPathAt = kProgressAt + sizeof(Progress);

std::uint64_t chunk_count(std::uint64_t size) { return (size + kChunk - 1) / kChunk; }
std::uint64_t fingerprints_at(const EntryHeader& h) { return kPathAt + h.path_size; }
std::uint64_t old_content_at(const EntryHeader& h) {
  const std::uint64_t end = fingerprints_at(h) + 8 * chunk_count(h.new_size);
  return (end + kOldContentAlignment - 1) / kOldContentAlignment * kOldContentAlignment;
}

// A keyed 64-bit fingerprint, with the rounds of xxHash64. The key is drawn for each write and
// kept in the owner-only entry: no one else can make content that passes for the new content.
constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                        kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;
std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint64_t mix(std::uint64_t acc, std::uint64_t in) { return rotl(acc + in * kP2, 31) * kP1; }
std::uint64_t merge(std::uint64_t acc, std::uint64_t lane) { return (acc ^ mix(0, lane)) * kP1 + kP4; }

std::uint64_t fingerprint(std::string_view data, std::uint64_t key) {
  const char* p = data.data();
  const char* const end = p + data.size();
  std::uint64_t h = key + kP5;
  if (data.size() >= 32) {
    std::uint64_t v1 = key + kP1 + kP2, v2 = key + kP2, v3 = key, v4 = key - kP1;
    for (; end - p >= 32; p += 32) {
      v1 = mix(v1, load64(p));
      v2 = mix(v2, load64(p + 8));
      v3 = mix(v3, load64(p + 16));
      v4 = mix(v4, load64(p + 24));
    }
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = merge(merge(merge(merge(h, v1), v2), v3), v4);
  }
  h += data.size();
  for (; end - p >= 8; p += 8) h = rotl(h ^ mix(0, load64(p)), 27) * kP1 + kP4;
  for (; p < end; ++p) h = rotl(h ^ (static_cast<unsigned char>(*p) * kP5), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  return h ^ (h >> 32);
}

std::uint64_t random_number() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

std::string join(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != kSeparator && joined.back() != '/') joined += kSeparator;
  return joined.append(name);
}

std::string journal_entry_name() {
  char name[24];
  std::snprintf(name, sizeof name, "%.2s%016llx", kJournalPrefix.data(), static_cast<unsigned long long>(random_number()));
  return name;
}

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
SysResult<bool> read_exact(std::intptr_t handle, char* data, std::uint64_t size, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < size) {
    auto got = native::read_at(handle, data + done, static_cast<std::size_t>(size - done), offset + done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return false;
    done += *got;
  }
  return true;
}

// The entry of the write in flight, made by this write and removed by it alone.
struct Entry {
  std::optional<std::string> path;
  native::ScopedFile file;
  EntryHeader header{};
  std::string_view content;
  bool sealed = false;

  bool taken() const { return file.get() != -1; }
  void drop() {
    file.reset();
    if (path) native::remove(*path);
    path.reset();
  }
  // Before each write call that starts inside a chunk (the previous one was short): where the
  // write stands, so that what it leaves there can be told from anyone else's bytes. Best effort:
  // without it, what a stop there leaves is only kept, not put back.
  void note_progress(std::uint64_t done) {
    if (!sealed || done % kChunk == 0) return;
    const std::uint64_t start = done - done % kChunk;
    const Progress progress{done, fingerprint(content.substr(start, done - start), header.key)};
    (void)native::write_at(file.get(), reinterpret_cast<const char*>(&progress), sizeof progress, kProgressAt);
  }
};

SysResult<void> write_header(Entry& entry, std::optional<WriteStep> step) {
  return write_all(entry.file.get(), std::string_view(reinterpret_cast<const char*>(&entry.header), sizeof entry.header),
                   0, step);
}

// Success, or a failure that only means "no copy" (the entry was dropped), or a failure of the write.
SysResult<void> settle(Entry& entry, SysResult<void> made) {
  if (made || is_crash(made.error())) return made;
  entry.drop();
  if (made.error().kind == ErrorKind::disk_full) return {};  // no room for a copy: write without one
  return made;
}

// The entry naming the target and holding the new content's fingerprints, before the target is
// opened. Without a private folder or room for the entry, the write goes ahead as a plain write.
SysResult<void> start_entry(Entry& entry, const std::string& target, std::string_view content) {
  const auto folder = write_journal_folder();
  if (!folder || !native::make_private_folder(*folder)) return {};
  for (int attempt = 0; attempt < 8 && !entry.taken(); ++attempt) {  // random names: a clash is chance
    std::string path = join(*folder, journal_entry_name());
    auto created = native::create_new(path);
    if (created) {
      entry.file.reset(*created);
      entry.path = std::move(path);
    } else if (created.error().kind != ErrorKind::already_exists) {
      return {};
    }
  }
  if (!entry.taken()) return {};
  entry.content = content;
  entry.header.new_size = content.size();
  entry.header.key = random_number();
  entry.header.path_size = target.size();
  auto written = write_header(entry, WriteStep::journal);
  if (written) written = write_all(entry.file.get(), target, kPathAt, WriteStep::journal);
  if (!written) {
    if (is_crash(written.error())) return written;
    entry.drop();
    return {};
  }
  std::vector<std::uint64_t> fingerprints(chunk_count(content.size()));
  for (std::size_t i = 0; i < fingerprints.size(); ++i)
    fingerprints[i] = fingerprint(content.substr(i * kChunk, kChunk), entry.header.key);
  const std::string_view table(reinterpret_cast<const char*>(fingerprints.data()), fingerprints.size() * 8);
  return settle(entry, write_all(entry.file.get(), table, fingerprints_at(entry.header), WriteStep::recovery_file));
}

SysResult<void> seal(Entry& entry, std::optional<WriteStep> step) {
  std::memcpy(entry.header.mark, kEntryMark, sizeof kEntryMark);
  SysResult<void> made = {};
  if (flush_for_power_loss) made = native::flush(entry.file.get());
  if (made) made = write_header(entry, step);
  if (made && flush_for_power_loss) made = native::flush(entry.file.get());
  entry.sealed = made.has_value();
  return made;
}

// Before the target's first byte changes: its identity and its old content in the entry, or, for
// a file the write has just created, the mark that it did not exist (its seal step came before the
// file did, so a write stopped there leaves no file).
SysResult<void> keep_old_state(Entry& entry, const native::WriteTarget& target) {
  const auto identity = native::identity_of(target.handle);
  if (!identity || (!target.created && !target.readable)) {
    entry.drop();  // no copy can be made: written as a plain write would
    return {};
  }
  entry.header.target = *identity;
  if (target.created) {
    entry.header.flags = kTargetCreated;
    return settle(entry, seal(entry, std::nullopt));
  }
  entry.header.old_size = target.old_size;
  auto made = copy_range(target.handle, 0, entry.file.get(), old_content_at(entry.header), target.old_size,
                         WriteStep::backup, true);
  if (made) made = seal(entry, WriteStep::seal);
  return settle(entry, made);
}

// Puts the old content back from the entry, cut to its old length.
SysResult<void> restore_from(std::intptr_t entry, const EntryHeader& header, std::intptr_t target) {
  if (auto copied = copy_range(entry, old_content_at(header), target, 0, header.old_size, WriteStep::restore, false);
      !copied)
    return copied;
  return native::set_length(target, header.old_size);
}

// An entry left by a write that did not finish, as recovery reads it.
struct LeftEntry {
  std::intptr_t handle = -1;
  EntryHeader header{};
  Progress progress{};
  std::string target;
  bool sealed = false;
};

// The entry's header and target; none for what is not an entry of ours.
std::optional<LeftEntry> read_entry(std::intptr_t handle) {
  LeftEntry entry;
  entry.handle = handle;
  auto got = read_exact(handle, reinterpret_cast<char*>(&entry.header), sizeof entry.header, 0);
  if (!got || !*got) return std::nullopt;
  got = read_exact(handle, reinterpret_cast<char*>(&entry.progress), sizeof entry.progress, kProgressAt);
  if (!got || !*got) return std::nullopt;
  if (entry.header.path_size == 0 || entry.header.path_size > kMaxTargetPath) return std::nullopt;
  entry.target.resize(static_cast<std::size_t>(entry.header.path_size));
  got = read_exact(handle, entry.target.data(), entry.header.path_size, kPathAt);
  if (!got || !*got || entry.target.find('\0') != std::string::npos) return std::nullopt;
  entry.sealed = std::memcmp(entry.header.mark, kEntryMark, sizeof kEntryMark) == 0;
  return entry;
}

// Whether the target holds what the interrupted write could have left, and nothing else: a length
// the write could have left, and each chunk the new content's (by its fingerprint) or the old
// content's (byte for byte), or, where the write stopped inside a chunk, the new content up to
// that point (by the fingerprint noted there, or the new content's end) and the old after it.
SysResult<bool> holds_only_what_the_write_left(const LeftEntry& entry, std::intptr_t target) {
  const EntryHeader& h = entry.header;
  const auto size = native::size_of(target);
  if (!size) return std::unexpected(size.error());
  const std::uint64_t length = *size;
  if (length != h.old_size && length != h.new_size && !(h.old_size < length && length < h.new_size)) return false;
  std::vector<char> have(kChunk), had(kChunk);
  for (std::uint64_t start = 0; start < length; start += kChunk) {
    const std::uint64_t end = std::min(start + kChunk, length);
    auto got = read_exact(target, have.data(), end - start, start);
    if (!got || !*got) return got;
    const std::string_view now(have.data(), end - start);
    std::uint64_t new_fingerprint = 0;
    if (start < h.new_size) {
      got = read_exact(entry.handle, reinterpret_cast<char*>(&new_fingerprint), 8, fingerprints_at(h) + start / kChunk * 8);
      if (!got || !*got) return got;
      if (end == std::min(start + kChunk, h.new_size) && fingerprint(now, h.key) == new_fingerprint) continue;
    }
    const std::uint64_t old_end = std::min(end, h.old_size);
    if (old_end > start) {
      got = read_exact(entry.handle, had.data(), old_end - start, old_content_at(h) + start);
      if (!got || !*got) return got;
    }
    // Where the new content may stop in this chunk, with the fingerprint of what comes before.
    const std::pair<std::uint64_t, std::uint64_t> stops[] = {
        {start, 0}, {entry.progress.offset, entry.progress.fingerprint}, {h.new_size, new_fingerprint}};
    bool explained = false;
    for (const auto& [stop, expected] : stops) {
      if (stop < start || stop >= start + kChunk || stop > end) continue;
      if (stop > start && fingerprint(now.substr(0, stop - start), h.key) != expected) continue;
      if (end > stop && (end > h.old_size || std::memcmp(now.data() + (stop - start), had.data() + (stop - start), end - stop) != 0))
        continue;
      explained = true;
      break;
    }
    if (!explained) return false;
  }
  return true;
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
  while (!name.empty() && (name.front() == '/' || name.front() == kSeparator)) name.remove_prefix(1);
  for (int attempt = 1; attempt <= 50; ++attempt) {
    const std::string path = std::string(entry.target.substr(0, entry.target.size() - name.size())) +
                             set_aside_name(name, attempt);
    auto created = native::create_new(path, true);
    if (!created && created.error().kind == ErrorKind::already_exists) continue;
    if (!created) return false;
    native::ScopedFile file(*created);
    const auto identity = native::identity_of(file.get());
    auto copied = copy_range(entry.handle, old_content_at(entry.header), file.get(), 0, entry.header.old_size,
                             WriteStep::restore, true);
    if (copied && entry.header.old_size == 0) copied = native::set_length(file.get(), 0);
    if (copied && flush_for_power_loss) copied = native::flush(file.get());
    if (copied) return true;
    file.reset();
    if (identity) native::remove_if_same(path, *identity);
    return false;
  }
  return false;
}

enum class Occasion { start, write, read };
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
  native::ScopedFile target(*opened);
  const auto identity = native::identity_of(target.get());
  if (!identity) return EntryOutcome::kept;
  if (*identity != entry.header.target) return not_the_writes;
  const auto left = holds_only_what_the_write_left(entry, target.get());
  if (!left) return EntryOutcome::kept;
  if (!*left) return not_the_writes;
  if (created) {
    if (occasion == Occasion::read) return EntryOutcome::created_kept;
    target.reset();
    native::remove_if_same(entry.target, entry.header.target);
    return EntryOutcome::restored;
  }
  if (!restore_from(entry.handle, entry.header, target.get())) return EntryOutcome::kept;
  if (flush_for_power_loss && !native::flush(target.get())) return EntryOutcome::kept;
  return EntryOutcome::restored;
}

// One entry left in the journal: for `only` (a path being read or written) or for any target (at
// start). The entry goes once its target needs it no more.
EntryOutcome recover_entry(const std::string& entry_path, const std::optional<std::string>& only, Occasion occasion) {
  auto opened = native::open_existing(entry_path, false, false);
  if (!opened) return EntryOutcome::kept;  // held by a write in flight (Windows), or gone meanwhile
  native::ScopedFile file(*opened);
  if (!native::try_lock(file.get())) return EntryOutcome::kept;  // a write in flight (POSIX)
  std::optional<LeftEntry> entry;
  if (native::is_own_file(file.get())) entry = read_entry(file.get());
  if (only && (!entry || entry->target != *only)) return EntryOutcome::other_target;
  EntryOutcome outcome = EntryOutcome::dropped;
  if (entry && entry->sealed) outcome = recover_target(*entry, occasion);
  if (outcome == EntryOutcome::set_aside && !set_aside(*entry)) outcome = EntryOutcome::kept;
  if (outcome == EntryOutcome::kept || outcome == EntryOutcome::created_kept) return outcome;
  file.reset();
  native::remove(entry_path);
  return outcome;
}

struct Recovery {
  StartupRecovery report;
  bool created_kept = false;
};

// Entries are gathered first: recovering while the folder is enumerated would change it. Nothing
// in a folder that is not private to this user is used.
Recovery recover_entries(const std::optional<std::string>& only, Occasion occasion) {
  Recovery recovery;
  const auto folder = write_journal_folder();
  if (!folder) return recovery;
  std::vector<std::string> names;
  auto gather = [&names](std::string_view name, FileAttributes attributes) {
    if (is_regular_file(attributes) && name.starts_with(kJournalPrefix)) names.emplace_back(name);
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

StartupRecovery recover_interrupted_writes() { return recover_entries(std::nullopt, Occasion::start).report; }

// Reads until the system reports the end: the size seen at the open is only the first capacity,
// since the file may grow or shrink meanwhile. The buffer grows geometrically and without
// zero-filling, the bytes being overwritten by the read at once.
SysResult<std::string> read_file(std::string_view path) {
  if (const auto absolute = native::absolute_path(path)) {
    // The file a stopped write was creating did not exist before it: none to read yet.
    if (recover_entries(*absolute, Occasion::read).created_kept) return std::unexpected(SysError::os(kFileNotFound));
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
// links. Before the first byte changes, the old content is copied in bounded chunks to a journal
// entry in the user's private state folder, with the new content's fingerprints, and the space the
// new content adds is reserved. A failure puts the old content back from that copy; a killed
// process leaves the entry, which the next start, read or write of the path uses. Either way the
// file holds the old content or the new one, whole.
SysResult<void> write_file(std::string_view path, std::string_view content) {
  if (const auto fault = injected_error(WriteStep::open)) return std::unexpected(*fault);
  Entry entry;
  if (const auto absolute = native::absolute_path(path)) {
    (void)recover_entries(*absolute, Occasion::write);
    if (auto started = start_entry(entry, *absolute, content); !started) return std::unexpected(started.error());
  }
  // A file about to be created: the entry is sealed before it exists, so a stop there leaves none.
  if (entry.taken() && is_missing(path)) {
    if (const auto fault = injected_error(WriteStep::seal)) {
      if (!is_crash(*fault)) entry.drop();
      return std::unexpected(*fault);
    }
  }
  auto opened = native::open_for_write(path);
  if (!opened) {
    entry.drop();
    return std::unexpected(opened.error());
  }
  const native::WriteTarget target = *opened;
  native::ScopedFile file(target.handle);

  auto give_up = [&](SysError error) -> SysResult<void> {
    if (is_crash(error)) return std::unexpected(error);  // as killed: everything stays as it is
    if (target.created) native::remove_created(file.get(), path);
    file.reset();
    entry.drop();
    return std::unexpected(error);
  };

  std::optional<SysError> failure;
  try {
    if (entry.taken()) {
      if (auto kept = keep_old_state(entry, target); !kept) return give_up(kept.error());
    }
    if (const auto fault = injected_error(WriteStep::reserve)) return give_up(*fault);
    if (auto reserved = native::reserve(file.get(), target.old_size, content.size()); !reserved)
      return give_up(reserved.error());

    auto written = write_all(file.get(), content, 0, WriteStep::write,
                             [&entry](std::size_t done) { entry.note_progress(done); });
    if (written) written = native::set_length(file.get(), content.size());
    if (written && flush_for_power_loss && entry.sealed) written = native::flush(file.get());
    if (written) {
      if (const auto fault = injected_error(WriteStep::commit)) written = std::unexpected(*fault);
    }
    if (!written) {
      if (!is_crash(written.error()) && !target.created && entry.sealed)
        (void)restore_from(entry.file.get(), entry.header, file.get());
      return give_up(written.error());
    }
  } catch (const std::bad_alloc&) {
    failure = SysError::of(ErrorKind::out_of_memory);
  }
  if (failure) return give_up(*failure);
  file.reset();
  entry.drop();
  return {};
}

}  // namespace sarvex::platform
