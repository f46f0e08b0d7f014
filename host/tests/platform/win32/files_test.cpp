// Windows specifics of the text-file commands, run under Wine: system texts, attributes, sharing,
// file identity, and the truncation order through the fault seam (Wine has no allocation-size
// truncation: the seam records what each system does, and makes the other refusals happen).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.h"
#include "tests/support/native_faults.h"
#include "tests/support/call_helpers.h"
#include "tests/support/temp_dir.h"

namespace sarvex {
namespace {

using testing::call;
using testing::os_text;
using testing::read_text_file;
using testing::write_text_file;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

std::wstring wide(const std::filesystem::path& p) { return p.wstring(); }

TEST(Win32TextFiles, ErrorTextIsFormatMessageTrimmedWithTheCode) {
  for (DWORD code : {2u, 3u, 5u, 32u, 183u, 112u}) {
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, 512, nullptr);
    ASSERT_GT(n, 0u);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
    std::string expected;
    for (DWORD i = 0; i < n; ++i) expected.push_back(static_cast<char>(buffer[i]));  // ASCII texts
    EXPECT_EQ(os_text(static_cast<int>(code)), expected + " (os error " + std::to_string(code) + ")");
  }
}

TEST(Win32TextFiles, AWriteKeepsTheFileIdentityAndTheHiddenAttribute) {
  TempDir dir;
  const auto p = dir.path() / "hidden.md";
  write_bytes(p, std::string(5000, 'o'));
  ASSERT_TRUE(SetFileAttributesW(wide(p).c_str(), FILE_ATTRIBUTE_HIDDEN));
  if (!(GetFileAttributesW(wide(p).c_str()) & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no DOS attributes (Wine needs user xattrs)";
  auto file_id = [&] {
    HANDLE h = CreateFileW(wide(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  };
  const auto id_before = file_id();
  ASSERT_TRUE(write_text_file(p.string(), "new").ok());
  EXPECT_TRUE(GetFileAttributesW(wide(p).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(file_id(), id_before);
  EXPECT_EQ(read_bytes(p), "new");
}

TEST(Win32TextFiles, ReadOnlyFilesAreRefusedWithAccessDenied) {
  TempDir dir;
  const auto probe = dir.path() / "probe";
  write_bytes(probe, "p");
  SetFileAttributesW(wide(probe).c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE h = CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    SetFileAttributesW(wide(probe).c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets the user write read-only files (Wine as root)";
  }
  SetFileAttributesW(wide(probe).c_str(), FILE_ATTRIBUTE_NORMAL);

  const auto p = dir.path() / "ro.md";
  write_bytes(p, "kept");
  SetFileAttributesW(wide(p).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(write_text_file(p.string(), "new").error(), os_text(ERROR_ACCESS_DENIED));
  SetFileAttributesW(wide(p).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_bytes(p), "kept");
}

TEST(Win32TextFiles, AFileHeldWithoutSharingIsRefused) {
  TempDir dir;
  const auto p = dir.path() / "locked.md";
  write_bytes(p, "kept");
  HANDLE h = CreateFileW(wide(p).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_text_file(p.string()).error(), os_text(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(write_text_file(p.string(), "new").error(), os_text(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  EXPECT_EQ(read_bytes(p), "kept");
}

// Another program holds the file sharing writing but not reading: the write opens it for writing
// only, as a plain write would, and succeeds (without a copy of the old content).
TEST(Win32TextFiles, AFileSharedForWritingOnlyIsStillWritten) {
  TempDir dir;
  const auto p = dir.path() / "shared.md";
  write_bytes(p, std::string(3000, 'o'));
  HANDLE h = CreateFileW(wide(p).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write_text_file(p.string(), "new").value(), Json(nullptr));
  EXPECT_EQ(read_text_file(p.string()).error(), os_text(ERROR_SHARING_VIOLATION));  // reading stays refused
  CloseHandle(h);
  EXPECT_EQ(read_bytes(p), "new");
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The file's length as another opener sees it at this moment.
std::uint64_t length_now(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(p).c_str(), GetFileExInfoStandard, &data)) return ~0ull;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The file is cut by allocation size first, else by end of file; when both refuse, the last
// refusal is the reply and the old content is put back. The seam records each cut as it is about
// to be made, with the file's length then: the end-of-file cut shows whether the allocation-size
// call before it cut the file. Windows cuts by allocation size (the length is already the new one);
// Wine refuses that call (not implemented), which leaves the cut to the end of file: each system's
// own sequence is expected.
TEST(Win32TextFiles, TruncationFallsBackFromAllocationToEndOfFile) {
  using platform::WriteFault;
  using platform::WriteStep;
  TempDir dir;
  const auto p = dir.path() / "t.md";
  const std::string old_content(4000, 'o');
  const bool allocation_cuts = !under_wine();
  const std::string cut_to_new = allocation_cuts ? "allocation@4000 end@3 " : "allocation@4000 end@4000 ";
  struct Case {
    bool allocation_refused, end_refused;
    bool succeeds;
    std::string cuts;
  } cases[] = {
      {false, false, true, cut_to_new},
      {true, false, true, "allocation@4000 end@4000 "},
      // Refusing the end of file matters only where the allocation did not cut already.
      {false, true, allocation_cuts, allocation_cuts ? cut_to_new : cut_to_new + cut_to_new},
      // The failed cut, then the cut that restores the old length.
      {true, true, false, "allocation@4000 end@4000 allocation@4000 end@4000 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "allocation refused " << c.allocation_refused << ", end refused " << c.end_refused);
    write_bytes(p, old_content);
    int ends = 0;
    std::string cuts;
    std::optional<platform::ScopedWriteFaultHook> hook;
    hook.emplace([&](WriteStep step) -> std::optional<WriteFault> {
      if (step == WriteStep::set_allocation) cuts += "allocation@" + std::to_string(length_now(p)) + " ";
      if (step == WriteStep::set_end) cuts += "end@" + std::to_string(length_now(p)) + " ";
      if (step == WriteStep::set_allocation && c.allocation_refused)
        return WriteFault{WriteFault::Kind::fail, platform::SysError::os(ERROR_INVALID_PARAMETER)};
      // Only the first cut is refused, so the restore can put the old content back.
      if (step == WriteStep::set_end && c.end_refused && ++ends == 1)
        return WriteFault{WriteFault::Kind::fail, platform::SysError::os(ERROR_DISK_FULL)};
      return std::nullopt;
    });
    const auto outcome = write_text_file(p.string(), "new");
    hook.reset();
    EXPECT_EQ(cuts, c.cuts);
    if (c.succeeds) {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(read_bytes(p), "new");
    } else {
      EXPECT_EQ(outcome.error(), os_text(ERROR_DISK_FULL));
      EXPECT_EQ(read_bytes(p), old_content);
    }
  }
}

}  // namespace
}  // namespace sarvex
