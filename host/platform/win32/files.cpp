#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

namespace sarvex::platform {
namespace {

using win32::handle_of;
using win32::kShareAll;
using win32::last_error;

constexpr DWORD kMaxIo = 1u << 30;

SysResult<void> set_file_info(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LONGLONG value) {
  // FILE_ALLOCATION_INFO and FILE_END_OF_FILE_INFO are both one LARGE_INTEGER.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = value;
  if (!SetFileInformationByHandle(file, kind, &info, sizeof info)) return std::unexpected(last_error());
  return {};
}

}  // namespace

namespace native {

SysResult<ReadSource> open_for_read(std::string_view path) {
  auto native_path = win32_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  win32::ScopedHandle file(
      CreateFileW(native_path->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::unexpected(last_error());
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  return ReadSource{reinterpret_cast<std::intptr_t>(file.release()), static_cast<std::uint64_t>(size.QuadPart)};
}

SysResult<std::size_t> read_some(std::intptr_t handle, char* data, std::size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kMaxIo));
  if (!ReadFile(handle_of(handle), data, want, &got, nullptr)) return std::unexpected(last_error());
  return static_cast<std::size_t>(got);
}

SysResult<WriteTarget> open_for_write(std::string_view path) {
  auto native_path = win32_path(path);
  if (!native_path) return std::unexpected(native_path.error());
  // Read access too, for the backup; a file the user may write but not read is still written.
  HANDLE file = CreateFileW(native_path->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool readable = true;
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileW(native_path->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    readable = false;
  }
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());

  WriteTarget target;
  target.created = GetLastError() != ERROR_ALREADY_EXISTS;
  target.readable = readable;
  target.handle = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  target.old_size = static_cast<std::uint64_t>(size.QuadPart);
  return target;
}

SysResult<void> read_exact_at(std::intptr_t handle, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(done) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, kMaxIo));
    if (!ReadFile(handle_of(handle), data + done, want, &got, &at)) return std::unexpected(last_error());
    if (got == 0) return std::unexpected(SysError::os(ERROR_HANDLE_EOF));  // shrank meanwhile
    done += got;
  }
  return {};
}

SysResult<bool> reserve(std::intptr_t handle, std::uint64_t size) {
  if (size == 0) return true;
  auto reserved = set_file_info(handle_of(handle), FileAllocationInfo, static_cast<LONGLONG>(size));
  if (reserved) return true;
  if (reserved.error().kind == ErrorKind::disk_full) return std::unexpected(reserved.error());
  return false;  // not supported here (Wine answers 120): write without a reservation
}

SysResult<std::size_t> write_at(std::intptr_t handle, const char* data, std::size_t size,
                                std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kMaxIo));
  if (!WriteFile(handle_of(handle), data, want, &put, &at)) return std::unexpected(last_error());
  return static_cast<std::size_t>(put);
}

// Cut by allocation size first; if the system refuses, by end of file; if both refuse, the last
// refusal is the error. The end of file is set in any case, since the allocation only cuts.
SysResult<void> set_length(std::intptr_t handle, std::uint64_t length) {
  const auto value = static_cast<LONGLONG>(length);
  SysResult<void> by_allocation = std::unexpected(SysError{});
  if (const auto fault = injected_fault(WriteStep::set_allocation))
    by_allocation = std::unexpected(fault->error);
  else
    by_allocation = set_file_info(handle_of(handle), FileAllocationInfo, value);

  if (const auto fault = injected_fault(WriteStep::set_end)) {
    if (by_allocation) return {};  // the allocation already cut the file
    return std::unexpected(fault->error);
  }
  auto by_end = set_file_info(handle_of(handle), FileEndOfFileInfo, value);
  if (by_end || by_allocation) return {};
  return by_end;
}

void close(std::intptr_t handle) { CloseHandle(handle_of(handle)); }

void remove(std::string_view path) {
  if (auto native_path = win32_path(path)) DeleteFileW(native_path->c_str());
}

}  // namespace native
}  // namespace sarvex::platform
