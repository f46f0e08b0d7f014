// Windows specifics of the folder commands, run under Wine: drive roots and bare drives,
// backslashes, system texts, unpaired surrogates in names, links. Wine makes no symbolic links (and
// hides dangling ones): real entries are given a link's attributes where the enumeration hands
// them over, and the link rules themselves are checked on attribute records in
// platform/folders_test.cpp.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/error.h"
#include "platform/folders.h"
#include "platform/win32/folders.h"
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

// Sets the find-data seam for one scope: the entry named `name` is given what `edit` puts in it.
class ScopedEntryEdit {
 public:
  ScopedEntryEdit(std::map<std::wstring, std::function<void(WIN32_FIND_DATAW&)>> edits) : edits_(std::move(edits)) {
    platform::win32::set_find_data_hook([this](WIN32_FIND_DATAW& data) {
      if (const auto it = edits_.find(data.cFileName); it != edits_.end()) it->second(data);
    });
  }
  ScopedEntryEdit(const ScopedEntryEdit&) = delete;
  ScopedEntryEdit& operator=(const ScopedEntryEdit&) = delete;
  ~ScopedEntryEdit() { platform::win32::set_find_data_hook(nullptr); }

 private:
  std::map<std::wstring, std::function<void(WIN32_FIND_DATAW&)>> edits_;
};

auto reported_as(DWORD attributes, DWORD reparse_tag) {
  return [=](WIN32_FIND_DATAW& data) {
    data.dwFileAttributes = attributes;
    data.dwReserved0 = reparse_tag;
  };
}

// Wine makes no links: real entries are reported with the attributes and tag Windows gives a
// link, at the boundary where the enumeration hands them over. Name surrogates (symbolic links,
// junctions) are left out; other reparse points are files; the tag counts only with the
// reparse-point attribute.
TEST(Win32ListDir, LinksAreLeftOutByTheirReparseTag) {
  TempDir dir;
  const char* names[] = {"plain.md", "file-link.md", "junction.md", "cloud.md", "dedup.md", "stray-tag.md"};
  for (const char* name : names) write_bytes(dir.path() / name, "x");
  EXPECT_EQ(list_dir(dir.text(), ".md").value(),
            Json({"cloud.md", "dedup.md", "file-link.md", "junction.md", "plain.md", "stray-tag.md"}));

  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  const ScopedEntryEdit edit({
      {L"file-link.md", reported_as(kReparse, IO_REPARSE_TAG_SYMLINK)},
      {L"junction.md", reported_as(kReparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT)},
      {L"cloud.md", reported_as(kReparse, IO_REPARSE_TAG_CLOUD_1)},
      {L"dedup.md", reported_as(kReparse, IO_REPARSE_TAG_DEDUP)},
      {L"stray-tag.md", reported_as(FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK)},
  });
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"cloud.md", "dedup.md", "plain.md", "stray-tag.md"}));
}

// A name with an unpaired surrogate is listed with U+FFFD in its place. Wine's file systems refuse
// such names, so the name is given at the enumeration's boundary to a real entry; where the file
// system takes the name (NTFS), the real file is listed too.
TEST(Win32ListDir, UnpairedSurrogateBecomesReplacementCharacter) {
  TempDir dir;
  write_bytes(dir.path() / "stand-in.md", "x");
  {
    const ScopedEntryEdit edit({{L"stand-in.md", [](WIN32_FIND_DATAW& data) {
                                   std::wcscpy(data.cFileName, L"bad\xD800.md");
                                 }}});
    EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"bad\uFFFD.md"}));
  }
  const std::wstring name = L"real\xDC00.md";
  HANDLE file = CreateFileW((dir.path().wstring() + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // Wine: the file system refuses the name
  CloseHandle(file);
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"real\uFFFD.md", "stand-in.md"}));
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

// Gives the folder a protected DACL that grants the current user `rights` and nothing else: the
// Windows form of a folder's permissions (Wine turns it into the Unix mode of the folder).
bool restrict_folder(const fs::path& folder, DWORD rights) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  const bool got_user = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  if (!got_user) return false;
  // What is not granted is denied outright: a grant alone leaves Wine's mapping of the other bits.
  constexpr DWORD kMapped = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE;
  EXPLICIT_ACCESS_W entries[2]{};
  for (auto& entry : entries) {
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  }
  entries[0].grfAccessPermissions = rights | READ_CONTROL | WRITE_DAC | SYNCHRONIZE;
  entries[0].grfAccessMode = GRANT_ACCESS;
  entries[1].grfAccessPermissions = kMapped & ~rights;
  entries[1].grfAccessMode = DENY_ACCESS;
  PACL dacl = nullptr;
  if (SetEntriesInAclW(2, entries, nullptr, &dacl) != ERROR_SUCCESS) return false;
  std::wstring path = folder.wstring();
  const DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, dacl, nullptr);
  LocalFree(dacl);
  return set == ERROR_SUCCESS;
}

constexpr DWORD kAllFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_TRAVERSE | DELETE | FILE_DELETE_CHILD;

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Runs as another user (cmake/as-other-user --wine): Wine run by root, like root itself, passes
// every one of these refusals. The permissions are set as Windows sets them, as a DACL (which
// Wine turns into the folder's Unix mode), one folder each: a folder that cannot be read cannot
// have its DACL changed back under Wine, so it is left for the test folder's removal.
TEST(Win32Folders, UnreadableAndReadOnlyFoldersAreRefused) {
  TempDir dir;
  const auto unreadable = dir.path() / "unreadable";
  const auto read_only = dir.path() / "read-only";
  const auto unsearchable = dir.path() / "unsearchable";
  for (const auto& folder : {unreadable, read_only, unsearchable}) {
    fs::create_directories(folder / "inner");
    write_bytes(folder / "a.md", "a");
  }
  ASSERT_TRUE(restrict_folder(unreadable, FILE_GENERIC_WRITE | FILE_TRAVERSE));  // no listing
  const auto listed = list_dir(unreadable.string(), ".md");
  if (listed.ok()) {
    restrict_folder(unreadable, kAllFolderRights);
    GTEST_SKIP() << "this user passes folder permissions (root); run as another user";
  }
  EXPECT_EQ(listed.error(), os_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(dir_exists(unreadable.string()).value(), Json(true)) << "a folder that cannot be listed is still a folder";

  ASSERT_TRUE(restrict_folder(read_only, FILE_GENERIC_READ | FILE_TRAVERSE));  // nothing new in it
  EXPECT_EQ(create_dir((read_only / "new" / "deeper").string()).error(), os_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(list_dir(read_only.string(), ".md").value(), Json({"a.md"}));
  EXPECT_EQ(dir_exists((read_only / "inner").string()).value(), Json(true));
  ASSERT_TRUE(restrict_folder(read_only, kAllFolderRights));
  EXPECT_FALSE(fs::exists(read_only / "new"));

  // No traverse right: Windows grants every user the right to bypass traverse checks, so there the
  // folder's content stays reachable; under Wine the folder loses its search bit, and what is
  // inside can neither be reached nor listed with its attributes.
  ASSERT_TRUE(restrict_folder(unsearchable, FILE_GENERIC_READ | FILE_GENERIC_WRITE));
  const auto inner = dir_exists((unsearchable / "inner").string());
  const auto listed_unsearchable = list_dir(unsearchable.string(), ".md");
  ASSERT_TRUE(restrict_folder(unsearchable, kAllFolderRights));
  if (under_wine()) {
    EXPECT_EQ(inner.value(), Json(false));
    EXPECT_EQ(listed_unsearchable.error(), os_text(ERROR_ACCESS_DENIED));
  } else {
    EXPECT_EQ(inner.value(), Json(true));
    EXPECT_EQ(listed_unsearchable.value(), Json({"a.md"}));
  }
}

TEST(Win32Attributes, FolderAndFileReadThroughHandles) {
  TempDir dir;
  write_bytes(dir.path() / "file.md", "x");
  const auto folder = platform::file_type_followed(dir.text());
  ASSERT_TRUE(folder) << folder.error().code;
  EXPECT_TRUE(platform::is_folder(*folder));
  const auto file = platform::file_type_followed(dir.text("file.md"));
  ASSERT_TRUE(file) << file.error().code;
  EXPECT_TRUE(platform::is_regular_file(*file));
  EXPECT_EQ(platform::file_type_followed(dir.text("missing")).error(), platform::SysError::os(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace sarvex
