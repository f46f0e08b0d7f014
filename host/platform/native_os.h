// The system calls of native_files.h that change what is on the disk, as posix/files.cpp and
// win32/files.cpp implement them. native_files.h's functions of the same names reach them through
// native_direct.cpp in the programs, and through a failing twin in the tests: the one seam by which
// a test makes a write fail, stop short or stop as a killed process would, with no test code in
// the programs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/native_files.h"

namespace sarvex::platform::native::os {

SysResult<WriteTarget> open_for_write(std::string_view path);
SysResult<FileHandle> create_new(std::string_view path, bool visible);
SysResult<bool> reserve(const FileHandle& file, std::uint64_t old_size, std::uint64_t new_size);
SysResult<std::size_t> write_at(const FileHandle& file, const char* data, std::size_t size, std::uint64_t offset);
SysResult<std::size_t> copy_at(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                               std::uint64_t to_offset, std::size_t size);
#ifdef _WIN32
SysResult<void> set_allocation(const FileHandle& file, std::uint64_t length);
#endif
SysResult<void> set_end(const FileHandle& file, std::uint64_t length);
SysResult<void> move_new(std::string_view from, std::string_view to);
void remove(std::string_view path);
void remove_held(const FileHandle& file, std::string_view path);
void remove_if_same(std::string_view path, const FileIdentity& identity);
void remove_created(const FileHandle& file, std::string_view path);

}  // namespace sarvex::platform::native::os
