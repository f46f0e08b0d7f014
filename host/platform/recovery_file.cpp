#include "platform/recovery_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_steps.h"
#include "platform/files.h"

namespace sarvex::platform {
namespace {

constexpr char kEntryMark[8] = {'S', 'a', 'r', 'v', 'e', 'x', 'J', '2'};
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kMaxTargetPath = std::uint64_t{1} << 17;  // a 32767-unit Windows path in UTF-8
constexpr std::uint64_t kOldContentAlignment = 4096;

constexpr std::uint64_t kProgressAt = sizeof(EntryHeader);
constexpr std::uint64_t kPathAt = kProgressAt + sizeof(Progress);

std::atomic<bool> flush_for_power_loss{false};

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

SysResult<void> write_header(Entry& entry, std::optional<WriteStep> step) {
  return write_all(entry.file, std::string_view(reinterpret_cast<const char*>(&entry.header), sizeof entry.header),
                   0, step);
}

// Success, or a failure that only means "no copy" (the entry was dropped), or a failure of the write.
SysResult<void> settle(Entry& entry, SysResult<void> made) {
  if (made || is_crash(made.error())) return made;
  entry.drop();
  if (made.error().kind == ErrorKind::disk_full) return {};  // no room for a copy: write without one
  return made;
}

SysResult<void> seal(Entry& entry, std::optional<WriteStep> step) {
  std::memcpy(entry.header.mark, kEntryMark, sizeof kEntryMark);
  SysResult<void> made = {};
  if (flush_for_power_loss) made = native::flush(entry.file);
  if (made) made = write_header(entry, step);
  if (made && flush_for_power_loss) made = native::flush(entry.file);
  entry.sealed = made.has_value();
  return made;
}

}  // namespace

void set_flush_for_power_loss(bool flush) { flush_for_power_loss = flush; }
bool flushes_for_power_loss() { return flush_for_power_loss; }

std::uint64_t random_number() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

void Entry::drop() {
  file.reset();
  if (path) native::remove(*path);
  path.reset();
}

void Entry::note_progress(std::uint64_t done) {
  if (!sealed || done % kChunk == 0) return;
  const std::uint64_t start = done - done % kChunk;
  const Progress progress{done, fingerprint(content.substr(start, done - start), header.key)};
  (void)native::write_at(file, reinterpret_cast<const char*>(&progress), sizeof progress, kProgressAt);
}

SysResult<void> fill_entry(Entry& entry, const std::string& target, std::string_view content) {
  entry.content = content;
  entry.header.new_size = content.size();
  entry.header.key = random_number();
  entry.header.path_size = target.size();
  auto written = write_header(entry, WriteStep::journal);
  if (written) written = write_all(entry.file, target, kPathAt, WriteStep::journal);
  if (!written) {
    if (is_crash(written.error())) return written;
    entry.drop();
    return {};
  }
  std::vector<std::uint64_t> fingerprints(chunk_count(content.size()));
  for (std::size_t i = 0; i < fingerprints.size(); ++i)
    fingerprints[i] = fingerprint(content.substr(i * kChunk, kChunk), entry.header.key);
  const std::string_view table(reinterpret_cast<const char*>(fingerprints.data()), fingerprints.size() * 8);
  return settle(entry, write_all(entry.file, table, fingerprints_at(entry.header), WriteStep::recovery_file));
}

// A file the write has just created gets its seal step before the file did exist, so a write
// stopped there leaves no file: the seal here consults no fault.
SysResult<void> keep_old_state(Entry& entry, const native::WriteTarget& target) {
  const auto identity = native::identity_of(target.file);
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
  auto made = copy_range(target.file, 0, entry.file, old_content_at(entry.header), target.old_size,
                         WriteStep::backup, true);
  if (made) made = seal(entry, WriteStep::seal);
  return settle(entry, made);
}

SysResult<void> restore_from(const FileHandle& entry, const EntryHeader& header, const FileHandle& target) {
  if (auto copied = copy_range(entry, old_content_at(header), target, 0, header.old_size, WriteStep::restore, false);
      !copied)
    return copied;
  return set_length(target, header.old_size);
}

std::optional<LeftEntry> read_entry(const FileHandle& file) {
  LeftEntry entry;
  entry.file = &file;
  auto got = read_exact(file, reinterpret_cast<char*>(&entry.header), sizeof entry.header, 0);
  if (!got || !*got) return std::nullopt;
  got = read_exact(file, reinterpret_cast<char*>(&entry.progress), sizeof entry.progress, kProgressAt);
  if (!got || !*got) return std::nullopt;
  if (entry.header.path_size == 0 || entry.header.path_size > kMaxTargetPath) return std::nullopt;
  entry.target.resize(static_cast<std::size_t>(entry.header.path_size));
  got = read_exact(file, entry.target.data(), entry.header.path_size, kPathAt);
  if (!got || !*got || entry.target.find('\0') != std::string::npos) return std::nullopt;
  entry.sealed = std::memcmp(entry.header.mark, kEntryMark, sizeof kEntryMark) == 0;
  return entry;
}

// Whether the target holds what the interrupted write could have left, and nothing else: a length
// the write could have left, and each chunk the new content's (by its fingerprint) or the old
// content's (byte for byte), or, where the write stopped inside a chunk, the new content up to
// that point (by the fingerprint noted there, or the new content's end) and the old after it.
SysResult<bool> holds_only_what_the_write_left(const LeftEntry& entry, const FileHandle& target) {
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
      got = read_exact(*entry.file, reinterpret_cast<char*>(&new_fingerprint), 8, fingerprints_at(h) + start / kChunk * 8);
      if (!got || !*got) return got;
      if (end == std::min(start + kChunk, h.new_size) && fingerprint(now, h.key) == new_fingerprint) continue;
    }
    const std::uint64_t old_end = std::min(end, h.old_size);
    if (old_end > start) {
      got = read_exact(*entry.file, had.data(), old_end - start, old_content_at(h) + start);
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

SysResult<void> copy_old_content(const LeftEntry& entry, const FileHandle& to) {
  return copy_range(*entry.file, old_content_at(entry.header), to, 0, entry.header.old_size, WriteStep::restore, true);
}

}  // namespace sarvex::platform
