// Whole-file reads and writes.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

// The bytes of an existing regular file, links followed.
SysResult<std::string> read_file(std::string_view path);

// Replaces the content of `path` by `content`, creating the file if needed. The file keeps its
// identity (inode or file ID, attributes, permissions, links). If anything fails, the file is left
// with its old content (or, if the call created it, removed): never a mix of both, never empty.
SysResult<void> write_file(std::string_view path, std::string_view content);

}  // namespace sarvex::platform
