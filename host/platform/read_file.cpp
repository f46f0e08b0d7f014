// The read loop of read_file.
#include <new>
#include <stdexcept>

#include "platform/files.h"
#include "platform/native_files.h"
#include "platform/write_journal.h"
#include "text/large_buffer.h"

namespace sarvex::platform {

namespace {

constexpr std::size_t kCopyStep = std::size_t{1} << 30;  // inside the system: no memory of ours

}  // namespace

// Settling the entries reads the file too, so every read after it names its offset.
SysResult<ReadSource> open_to_read(std::string_view path) {
  auto opened = native::open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  if (const auto identity = native::identity_of(opened->file)) {
    if (const auto absolute = native::absolute_path(path))
      settle_entries_of(opened->file, *identity, *absolute, Occasion::read);
  }
  return opened;
}

// Reads until the system reports the end: the size seen at the open is only the first capacity,
// since the file may grow or shrink meanwhile. The buffer grows geometrically and without
// zero-filling, the bytes being overwritten by the read at once, and on large pages when large.
SysResult<std::string> read_file(std::string_view path) {
  auto opened = open_to_read(path);
  if (!opened) return std::unexpected(opened.error());
  return read_file(*opened);
}

SysResult<std::string> read_file(const ReadSource& opened) {
  const FileHandle& file = opened.file;
  std::string data;
  std::size_t capacity = static_cast<std::size_t>(opened.size_hint) + 1;  // +1: the end is seen at once
  std::size_t used = 0;
  try {
    for (;;) {
      if (used == data.size()) {
        data.resize_and_overwrite(capacity, [capacity, used](char* bytes, std::size_t) {
          text::advise_large_pages(bytes + used, capacity - used);  // the part the reads will fill
          return capacity;
        });
        capacity *= 2;
      }
      auto got = native::read_at(file, data.data() + used, data.size() - used, used);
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

// Copies until the system reports the end, as read_file reads.
SysResult<std::optional<std::uint64_t>> copy_file_into(const ReadSource& opened, const FileHandle& to) {
  if (!native::kCopiesInKernel || opened.size_hint == 0) return std::optional<std::uint64_t>();
  std::uint64_t done = 0;
  for (;;) {
    auto copied = native::copy_at(opened.file, done, to, done, kCopyStep);
    if (!copied) return std::unexpected(copied.error());
    // Nothing at the start of a file that had bytes: no such copy between these files.
    if (*copied == 0) return done == 0 ? std::optional<std::uint64_t>() : std::optional(done);
    done += *copied;
  }
}

}  // namespace sarvex::platform
