// Linux specifics of the folder commands: real symbolic links, FIFOs, names that are not UTF-8,
// the root folder and the order of names whose lower-case forms are equal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/error.h"
#include "platform/folders.h"
#include "tests/support/call_helpers.h"
#include "tests/support/temp_dir.h"
#include "text/lowercase.h"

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


// The full fixture: B.md, a.MD, notes.txt, .hidden.md, a subfolder d.md, a link e.md to a file,
// a link f.md to a folder, a dangling link g.md and a FIFO p.md.
void make_fixture(const TempDir& dir) {
  for (const char* name : {"B.md", "a.MD", "notes.txt", ".hidden.md"}) write_bytes(dir.path() / name, "x");
  fs::create_directory(dir.path() / "d.md");
  fs::create_symlink(dir.path() / "B.md", dir.path() / "e.md");
  fs::create_directory_symlink(dir.path() / "d.md", dir.path() / "f.md");
  fs::create_symlink(dir.path() / "gone", dir.path() / "g.md");
  ASSERT_EQ(::mkfifo((dir.path() / "p.md").c_str(), 0600), 0);
}

TEST(PosixListDir, LinksFoldersAndSpecialFilesAreNeverListed) {
  TempDir dir;
  make_fixture(dir);
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"a.MD", "B.md"}));
  EXPECT_EQ(list_dir(dir.text(), "").value(), Json({"a.MD", "B.md", "notes.txt"}));
  // Listing through a link to a folder lists the target.
  write_bytes(dir.path() / "d.md" / "inner.md", "x");
  EXPECT_EQ(list_dir(dir.text("f.md"), "").value(), Json({"inner.md"}));
}

TEST(PosixListDir, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir dir;
  write_bytes(dir.path() / "bad\xFF.md", "x");
  write_bytes(dir.path() / "caf\xE9\xE9.md", "x");
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), Json({"bad\uFFFD.md", "caf\uFFFD\uFFFD.md"}));
}

TEST(PosixListDir, EqualLowerCaseFormsKeepTheEnumerationOrder) {
  TempDir dir;
  for (const char* name : {"a.md", "A.md", "ΟΔΟΣ.md", "οδοσ.md", "b.md", "B.MD"}) write_bytes(dir.path() / fs::u8path(name), "x");
  std::vector<std::string> enumerated;  // what readdir gives, the reference order for equal keys
  DIR* d = ::opendir(dir.path().c_str());
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') enumerated.emplace_back(e->d_name);
  ::closedir(d);
  std::stable_sort(enumerated.begin(), enumerated.end(),
                   [](const std::string& a, const std::string& b) { return text::to_lower(a) < text::to_lower(b); });
  const Json listed = list_dir(dir.text(), "").value();
  EXPECT_EQ(listed, Json(enumerated));
  EXPECT_EQ(listed.size(), 6u);
}

TEST(PosixListDir, RootAndRefusals) {
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator("/")) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' && entry.symlink_status().type() == fs::file_type::regular) expected.push_back(name);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) { return text::to_lower(a) < text::to_lower(b); });
  EXPECT_EQ(list_dir("/", "").value(), Json(expected));
  EXPECT_EQ(list_dir("//", "").value(), Json(expected));

  TempDir dir;
  write_bytes(dir.path() / "file.md", "x");
  EXPECT_EQ(list_dir(dir.text("file.md"), "").error(), os_text(ENOTDIR));
  EXPECT_EQ(list_dir(dir.text("missing"), "").error(), os_text(ENOENT));
  EXPECT_EQ(list_dir("", "").error(), os_text(ENOENT));
}

TEST(PosixDirExists, FollowsLinks) {
  TempDir dir;
  make_fixture(dir);
  const std::pair<const char*, bool> cases[] = {
      {"d.md", true}, {"f.md", true}, {"e.md", false}, {"g.md", false}, {"p.md", false}, {"B.md", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(dir_exists(dir.text(name)).value(), Json(expected)) << name;
  EXPECT_EQ(dir_exists("/").value(), Json(true));
  EXPECT_EQ(dir_exists("/dev/null").value(), Json(false));
}

TEST(PosixAttributes, MapKindsOntoRecords) {
  TempDir dir;
  make_fixture(dir);
  using platform::file_type_followed;
  EXPECT_TRUE(platform::is_regular_file(*file_type_followed(dir.text("e.md"))));  // the target
  EXPECT_TRUE(platform::is_folder(*file_type_followed(dir.text("f.md"))));
  EXPECT_EQ(file_type_followed(dir.text("g.md")).error(), platform::SysError::os(ENOENT));
  const auto fifo = *file_type_followed(dir.text("p.md"));
  EXPECT_FALSE(platform::is_regular_file(fifo));
  EXPECT_FALSE(platform::is_folder(fifo));
  EXPECT_FALSE(platform::is_regular_file(*file_type_followed("/dev/null")));

  std::map<std::string, platform::FileType> seen;
  auto visit = [&](std::string_view name, platform::FileType a) { seen[std::string(name)] = a; };
  ASSERT_TRUE(platform::for_each_entry(dir.text(), visit));
  EXPECT_TRUE(platform::is_link(seen.at("e.md")));
  EXPECT_TRUE(platform::is_link(seen.at("f.md")));
  EXPECT_TRUE(platform::is_link(seen.at("g.md")));
  EXPECT_TRUE(platform::is_folder(seen.at("d.md")));
  EXPECT_TRUE(platform::is_regular_file(seen.at(".hidden.md")));
  EXPECT_FALSE(platform::is_regular_file(seen.at("p.md")));
  EXPECT_EQ(seen.count("."), 0u);
  EXPECT_EQ(seen.count(".."), 0u);
}

TEST(PosixCreateDir, LinksAndFilesOnTheWay) {
  TempDir dir;
  make_fixture(dir);
  EXPECT_EQ(create_dir(dir.text("f.md")).value(), Json(nullptr));  // a link to a folder is a folder
  EXPECT_EQ(create_dir(dir.text("f.md/new/deeper")).value(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path() / "d.md" / "new" / "deeper"));
  EXPECT_EQ(create_dir(dir.text("e.md")).error(), os_text(EEXIST));
  EXPECT_EQ(create_dir(dir.text("g.md")).error(), os_text(EEXIST));  // dangling: not a folder
  EXPECT_EQ(create_dir(dir.text("B.md/sub/deeper")).error(), os_text(ENOTDIR));
  EXPECT_EQ(create_dir(dir.text("missing/./x")).value(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path() / "missing" / "x"));
}

// Runs as another user (see cmake/as-other-user): root bypasses every one of these refusals.
TEST(PosixFolders, ReadOnlyAndUnreadableFoldersAreRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root bypasses permissions; run as another user";
  TempDir dir;
  const auto locked = dir.path() / "locked";
  fs::create_directories(locked / "inner");
  write_bytes(locked / "a.md", "a");
  ::chmod(locked.c_str(), 0300);  // no read: cannot be listed
  EXPECT_EQ(list_dir(locked.string(), ".md").error(), os_text(EACCES));
  ::chmod(locked.c_str(), 0500);  // no write: nothing can be made in it
  EXPECT_EQ(create_dir((locked / "new" / "deeper").string()).error(), os_text(EACCES));
  EXPECT_FALSE(fs::exists(locked / "new"));
  ::chmod(locked.c_str(), 0600);  // no search: what is inside cannot be reached
  EXPECT_EQ(dir_exists((locked / "inner").string()).value(), Json(false));
  ::chmod(locked.c_str(), 0700);
}

}  // namespace
}  // namespace sarvex
