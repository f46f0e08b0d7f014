// The steps that the write protocol and the journal share, over the system calls of
// native_files.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/file_handle.h"

namespace sarvex::platform {

// Writes all of `data` at `offset`, a call after another until the system took every byte; a call
// that takes none fails with "failed to write whole buffer".
SysResult<void> write_all(const FileHandle& file, std::string_view data, std::uint64_t offset);

// Copies `length` bytes in bounded chunks. With `holes`, chunks of zeros are left as holes, so a
// sparse file's copy stays small; the last byte is always written, which sets the length.
SysResult<void> copy_range(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                           std::uint64_t to_offset, std::uint64_t length, bool holes);

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
SysResult<bool> read_exact(const FileHandle& file, char* data, std::uint64_t size, std::uint64_t offset);

// Cuts or extends the file to `length`.
SysResult<void> set_length(const FileHandle& file, std::uint64_t length);

}  // namespace sarvex::platform
