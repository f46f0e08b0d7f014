/*
 * Makes, seals, reads back and removes the two files of a journal entry. make_entry writes a
 * header whose mark is still zero and creates an empty .old; once the caller has filled that, seal
 * writes the header again with the mark set. Later, entries_in lists the .meta paths and
 * take_entry opens one of them held, returning it if sealed and removing it if not. The header is
 * stored as the raw bytes of EntryHeader, so changing that struct changes the format on disk.
 */
#include "platform/journal_entry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "platform/file_steps.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace sarvex::platform {
namespace {

constexpr char kEntryMark[8] = {'S', 'a', 'r', 'v', 'e', 'x', 'J', '3'};
constexpr std::string_view kMetaSuffix = ".meta";
constexpr std::string_view kOldSuffix = ".old";

std::uint64_t random_number() {
  // Each thread has its own generator, seeded on its first call, so no lock is needed.
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

SysResult<void> write_header(Entry& entry) {
  return write_all(entry.meta, std::string_view(reinterpret_cast<const char*>(&entry.header), sizeof entry.header), 0);
}

// The .meta file's header and path; false for what is not an entry of ours.
bool read_meta(LeftEntry& entry, bool& sealed) {
  if (!native::is_own_file(entry.meta)) return false;
  auto got = read_exact(entry.meta, reinterpret_cast<char*>(&entry.header), sizeof entry.header, 0);
  if (!got || !*got) return false;
  // Checked before the resize, so that a damaged header cannot ask for a huge allocation.
  if (entry.header.path_size == 0 || entry.header.path_size > kMaxTargetPath) return false;
  entry.target.resize(static_cast<std::size_t>(entry.header.path_size));
  got = read_exact(entry.meta, entry.target.data(), entry.header.path_size, sizeof entry.header);
  if (!got || !*got || entry.target.find('\0') != std::string::npos) return false;
  // An unsealed entry still gives true here; only `sealed` tells the two apart.
  sealed = std::memcmp(entry.header.mark, kEntryMark, sizeof kEntryMark) == 0;
  return true;
}

}  // namespace

std::string entry_prefix(const native::FileIdentity& identity) {
  // The fixed width keeps one identity's prefix from matching another's. Parts 1, 2 and 0 give
  // "w-0000000000000001-0000000000000002-0000000000000000-", 53 characters, which fit with the
  // NUL.
  char text[64];
  std::snprintf(text, sizeof text, "%.2s%016llx-%016llx-%016llx-", kEntryPrefix.data(),
                static_cast<unsigned long long>(identity.parts[0]), static_cast<unsigned long long>(identity.parts[1]),
                static_cast<unsigned long long>(identity.parts[2]));
  return text;
}

std::string old_path_of(std::string_view meta_path) {
  // The path must end in .meta: its last five characters are cut unchecked, so "w-1.meta" gives
  // "w-1.old".
  return std::string(meta_path.substr(0, meta_path.size() - kMetaSuffix.size())).append(kOldSuffix);
}

SysResult<void> make_entry(Entry& entry, std::string_view folder, const native::FileIdentity& identity,
                           const std::string& absolute_target, std::uint64_t old_size) {
  for (int attempt = 0; attempt < 8 && !entry.meta; ++attempt) {  // random names: a clash is chance
    char random[20];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(random_number()));
    const std::string stem = join_path(folder, entry_prefix(identity) + random, kNativePathStyle);
    auto created = native::create_new(stem + std::string(kMetaSuffix));
    if (created) {
      entry.meta = std::move(*created);
      entry.meta_path = stem + std::string(kMetaSuffix);
      entry.old_path = stem + std::string(kOldSuffix);
    } else if (created.error().kind != ErrorKind::already_exists) {
      return std::unexpected(created.error());
    }
  }
  if (!entry.meta) return std::unexpected(SysError::of(ErrorKind::already_exists));
  entry.header.target = identity;
  entry.header.old_size = old_size;
  entry.header.made_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  entry.header.path_size = absolute_target.size();
  // If the process dies between these two writes, the path is missing or short, and read_meta
  // rejects the entry.
  auto made = write_header(entry);
  if (made) made = write_all(entry.meta, absolute_target, sizeof entry.header);
  if (!made) return made;
  auto old = native::create_new(entry.old_path);
  if (!old) return std::unexpected(old.error());
  entry.old = std::move(*old);
  return {};
}

SysResult<void> seal(Entry& entry, bool flush) {
  std::memcpy(entry.header.mark, kEntryMark, sizeof kEntryMark);
  SysResult<void> made = {};
  // The copy must reach the disk before the mark does, or a power cut could leave a sealed entry
  // with an incomplete copy.
  if (flush) made = native::flush(entry.old);
  if (made) made = write_header(entry);
  if (made && flush) made = native::flush(entry.meta);
  entry.sealed = made.has_value();
  return made;
}

std::optional<LeftEntry> take_entry(const std::string& meta_path, bool& busy) {
  busy = false;
  auto held = native::open_held(meta_path);
  if (!held) {
    busy = held.error().kind == ErrorKind::sharing_violation;
    return std::nullopt;
  }
  LeftEntry entry{meta_path, std::move(*held)};
  bool sealed = false;
  if (read_meta(entry, sealed) && sealed) return entry;
  // Holding the .meta shows that no writer is still between make_entry and seal.
  remove_entry(entry.meta, meta_path);
  return std::nullopt;
}

std::vector<std::string> entries_in(std::string_view folder, std::string_view prefix) {
  std::vector<std::string> paths;
  auto gather = [&](std::string_view name, FileType type) {
    if (is_regular_file(type) && name.starts_with(prefix) && name.ends_with(kMetaSuffix))
      paths.push_back(join_path(folder, name, kNativePathStyle));
  };
  // The folder is checked only when something was found, so merely looking does not create a
  // missing one. A failed enumeration drops even the paths already gathered.
  if (!for_each_entry(folder, gather) || paths.empty() || !native::make_private_folder(folder)) paths.clear();
  return paths;
}

void remove_entry(const FileHandle& meta, const std::string& meta_path) {
  native::remove(old_path_of(meta_path));
  native::remove_held(meta, meta_path);
}

}  // namespace sarvex::platform
