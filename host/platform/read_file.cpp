// The read loop of read_file.
#include <new>
#include <stdexcept>

#include "platform/files.h"
#include "platform/native_files.h"
#include "platform/write_journal.h"
#include "text/large_buffer.h"

namespace sarvex::platform {

// Reads until the system reports the end: the size seen at the open is only the first capacity,
// since the file may grow or shrink meanwhile. The buffer grows geometrically and without
// zero-filling, the bytes being overwritten by the read at once, and on large pages when large.
// Entries that a killed write left for this very file are settled first (write_journal.h); that
// reads the file too, so every read here names its offset.
SysResult<std::string> read_file(std::string_view path) {
  auto opened = native::open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  const FileHandle& file = opened->file;
  if (const auto identity = native::identity_of(file)) {
    if (const auto absolute = native::absolute_path(path))
      settle_entries_of(file, *identity, *absolute, Occasion::read);
  }
  std::string data;
  std::size_t capacity = static_cast<std::size_t>(opened->size_hint) + 1;  // +1: the end is seen at once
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

}  // namespace sarvex::platform
