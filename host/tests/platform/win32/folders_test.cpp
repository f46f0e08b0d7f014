// Windows specifics of the folder commands, run under Wine: drive roots and bare drives,
// backslashes, system texts, unpaired surrogates in names. Wine makes no symbolic links (and
// hides dangling ones), so the link rules are checked on attribute records in
// platform/folders_test.cpp instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/folders.h"
#include "tests/support/call_helpers.h"
#include "tests/support/temp_dir.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::create_dir;
using testing::dir_exists;
using testing::list_dir;
using testing::os_text;
using testing::TempDir;
using testing::write_bytes;


std::string backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(Win32ListDir, DriveRootWithOrWithoutTrailingSeparator) {
  const std::string name = "sarvex-root-" + std::to_string(GetCurrentProcessId()) + ".rootmd";
  const fs::path file = fs::path("C:\\") / name;
  write_bytes(file, "x");
  const auto with_backslash = list_dir("C:\\", ".ROOTMD");
  const auto with_slash = list_dir("C:/", ".rootmd");
  fs::remove(file);
  ASSERT_TRUE(with_backslash.ok()) << with_backslash.error();
  EXPECT_EQ(with_backslash.value(), Json({name}));
  EXPECT_EQ(with_slash.value(), Json({name}));
  EXPECT_EQ(dir_exists("C:\\").value(), Json(true));
  EXPECT_EQ(dir_exists("C:").value(), Json(true));
}

TEST(Win32ListDir, BareDriveListsTheDrivesCurrentFolder) {
  TempDir dir;
  write_bytes(dir.path() / "here.md", "x");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::string drive = dir.text().substr(0, 2);  // "C:"
  const auto listed = list_dir(drive, ".md");
  fs::current_path(before);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), Json({"here.md"}));
}

TEST(Win32ListDir, BackslashesAndSystemTexts) {
  TempDir dir;
  for (const char* name : {"B.md", "a.MD", "notes.txt", ".hidden.md"}) write_bytes(dir.path() / name, "x");
  fs::create_directory(dir.path() / "d.md");
  const std::string folder = backslashed(dir.text());
  EXPECT_EQ(list_dir(folder, ".md").value(), Json({"a.MD", "B.md"}));
  EXPECT_EQ(list_dir(folder + "\\", ".md").value(), Json({"a.MD", "B.md"}));
  EXPECT_EQ(list_dir("", "").error(), os_text(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(list_dir(folder + "\\missing", "").error(), os_text(ERROR_PATH_NOT_FOUND));
  // A file where a folder is expected: Windows answers "the directory name is invalid", Wine
  // "invalid name".
  const std::string on_file = list_dir(folder + "\\B.md", "").error();
  EXPECT_TRUE(on_file == os_text(ERROR_DIRECTORY) || on_file == os_text(ERROR_INVALID_NAME)) << on_file;
}

// Hidden and system files are listed like any other.
TEST(Win32ListDir, HiddenAndSystemFilesAreListed) {
  TempDir dir;
  write_bytes(dir.path() / "shown.md", "x");
  write_bytes(dir.path() / "hidden.md", "x");
  ASSERT_TRUE(SetFileAttributesW((dir.path() / "hidden.md").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"hidden.md", "shown.md"}));
}

TEST(Win32ListDir, UnpairedSurrogateBecomesReplacementCharacter) {
  TempDir dir;
  const std::wstring name = L"bad\xD800.md";
  HANDLE file = CreateFileW((dir.path().wstring() + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this file system refuses the name (error " << GetLastError() << ")";
  CloseHandle(file);
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"bad\uFFFD.md"}));
}

TEST(Win32CreateDir, SystemTextsAndBackslashes) {
  TempDir dir;
  write_bytes(dir.path() / "file.md", "x");
  const std::string folder = backslashed(dir.text());
  EXPECT_EQ(create_dir(folder + "\\file.md").error(), os_text(ERROR_ALREADY_EXISTS));
  // The walk meets the file on its way up: "already exists", and not a folder.
  EXPECT_EQ(create_dir(folder + "\\file.md\\sub\\deeper").error(), os_text(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(create_dir(folder + "\\x\\y\\z").value(), Json(nullptr));
  EXPECT_EQ(create_dir(folder + "\\x\\y\\z\\").value(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y" / "z"));
  EXPECT_EQ(create_dir(folder + "\\bad<name>").error(), os_text(ERROR_INVALID_NAME));
}

TEST(Win32Attributes, FolderAndFileReadThroughHandles) {
  TempDir dir;
  write_bytes(dir.path() / "file.md", "x");
  const auto folder = platform::attributes_followed(dir.text());
  ASSERT_TRUE(folder) << folder.error().code;
  EXPECT_TRUE(platform::is_folder(*folder));
  const auto file = platform::attributes_followed(dir.text("file.md"));
  ASSERT_TRUE(file) << file.error().code;
  EXPECT_TRUE(platform::is_regular_file(*file));
  EXPECT_EQ(platform::attributes_followed(dir.text("missing")).error(), platform::SysError::os(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace sarvex
