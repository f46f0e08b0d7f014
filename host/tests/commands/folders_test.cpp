// list_dir, dir_exists and create_dir through the dispatcher, on the real file system of either
// platform. Expectations that differ between Windows and Linux name both.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/error.h"
#include "tests/support/call_helpers.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
// The platforms number the same refusal differently, so the tests compare the system's text for
// the constant and not a fixed sentence.
constexpr int kPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr int kAlreadyExists = ERROR_ALREADY_EXISTS;
// This text does not come from the system. A call that takes a C string would see the path cut at
// the NUL, so such a path has to be refused as a whole.
constexpr const char* kNulText = "strings passed to WinAPI cannot contain NULs";
#else
constexpr int kPathNotFound = ENOENT;
constexpr int kAlreadyExists = EEXIST;
constexpr const char* kNulText = "paths passed to the system cannot contain NULs";
#endif



// Takes the arguments as raw JSON, so a test can leave a key out or give it the wrong type.
std::string call_json_error(const std::string& name, const std::string& args) {
  return testing::call_json(name, args).error();
}

// Starts from an explicit array, because a default Json is null and an empty list must compare
// equal to [].
Json names(std::initializer_list<const char*> list) {
  Json array = Json::array();
  for (const char* name : list) array.push_back(name);
  return array;
}

// The names are UTF-8; without u8path, Windows would read them in its own code page and the
// accented and Greek names would be spoiled.
void touch(const TempDir& dir, const std::string& name) { write_bytes(dir.path() / fs::u8path(name), "x"); }

// B.md, a.MD, notes.txt, .hidden.md and a subfolder d.md.
void make_fixture(const TempDir& dir) {
  // Two entries are there to be left out although they end in .md: .hidden.md for its leading dot
  // and d.md for being a folder.
  for (const char* name : {"B.md", "a.MD", "notes.txt", ".hidden.md"}) touch(dir, name);
  fs::create_directory(dir.path() / "d.md");
}

TEST(ListDir, ListsRegularFilesWithTheEndingSorted) {
  TempDir dir;
  make_fixture(dir);
  // The ending is a plain suffix compared without case, not a file extension: "S.TXT" matches
  // notes.txt, "b.md" matches the whole of B.md, and the empty ending matches every visible file.
  // The order follows the lower-case names, so a.MD comes before B.md, although B (0x42) is below
  // a (0x61) in byte order.
  const std::pair<std::string, Json> cases[] = {
      {".md", names({"a.MD", "B.md"})},
      {".MD", names({"a.MD", "B.md"})},
      {"md", names({"a.MD", "B.md"})},
      {"", names({"a.MD", "B.md", "notes.txt"})},
      {"S.TXT", names({"notes.txt"})},
      {"b.md", names({"B.md"})},
      {".csv", names({})},
      {"a.md.", names({})},
  };
  for (const auto& [ext, expected] : cases) {
    const auto outcome = list_dir(dir.text(), ext);
    ASSERT_TRUE(outcome.ok()) << ext << ": " << outcome.error();
    EXPECT_EQ(outcome.value(), expected) << "ext " << ext;
  }
}

TEST(ListDir, TrailingSeparatorChangesNothing) {
  TempDir dir;
  make_fixture(dir);
  const Json plain = list_dir(dir.text(), "").value();
  EXPECT_EQ(plain, names({"a.MD", "B.md", "notes.txt"}));
  EXPECT_EQ(list_dir(dir.text() + "/", "").value(), plain);
#ifdef _WIN32
  EXPECT_EQ(list_dir(dir.text() + "\\", "").value(), plain);
#endif
}

TEST(ListDir, EmptyFolderAndNoMatchGiveAnEmptyArray) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  // No match is a success with [], neither an error nor null.
  EXPECT_EQ(list_dir(dir.text("empty"), "").value(), Json::array());
  fs::create_directory(dir.path() / "folders-only");
  fs::create_directory(dir.path() / "folders-only" / "x.md");
  touch(dir, "folders-only/.only-hidden.md");
  EXPECT_EQ(list_dir(dir.text("folders-only"), "").value(), Json::array());
}

TEST(ListDir, RefusalsCarryTheSystemText) {
  TempDir dir;
  touch(dir, "file.md");
  // An empty path is refused as not found; it does not stand for the working directory.
  EXPECT_EQ(list_dir("", ".md").error(), os_text(kPathNotFound));
  EXPECT_EQ(list_dir("", "").error(), os_text(kPathNotFound));
  EXPECT_EQ(list_dir(dir.text("missing"), ".md").error(), os_text(kPathNotFound));
  EXPECT_EQ(list_dir(dir.text("missing/deeper"), ".md").error(), os_text(kPathNotFound));
  // The length 4 keeps the slash, a, the NUL and b; without it the literal would end at the NUL
  // and name a plain missing folder.
  EXPECT_EQ(list_dir(dir.text() + std::string("/a\0b", 4), "").error(), kNulText);
  // A file where a folder is expected.
  const std::string on_file = list_dir(dir.text("file.md"), "").error();
#ifdef _WIN32
  // Windows answers "the directory name is invalid"; Wine "invalid name".
  EXPECT_TRUE(on_file == os_text(ERROR_DIRECTORY) || on_file == os_text(ERROR_INVALID_NAME)) << on_file;
#else
  EXPECT_EQ(on_file, os_text(ENOTDIR));
#endif
}

TEST(ListDir, DecodesPathBeforeExt) {
  EXPECT_EQ(call_json_error("list_dir", "{}"),
            "invalid args `path` for command `list_dir`: command list_dir missing required key path");
  // Both values are of the wrong type, and only the first one decoded, path, is reported.
  EXPECT_EQ(call_json_error("list_dir", R"({"path": 3, "ext": null})"),
            "invalid args `path` for command `list_dir`: invalid type: number, expected a string");
  // The empty path would be refused as not found, but the error names ext: both arguments are
  // decoded before the folder is opened.
  EXPECT_EQ(call_json_error("list_dir", R"({"path": ""})"),
            "invalid args `ext` for command `list_dir`: command list_dir missing required key ext");
  EXPECT_EQ(call_json_error("list_dir", R"({"path": "", "ext": [".md"]})"),
            "invalid args `ext` for command `list_dir`: invalid type: array, expected a string");
}

// Lower-case forms beyond ASCII: the final sigma and the dotted capital I (two code points once
// lower-cased) decide both matching and order.
TEST(ListDir, UnicodeLowerCaseInMatchingAndOrder) {
  TempDir dir;
  for (const char* name : {"zeta.md", "İLE.md", "ile.md", "Ab.md", "ΛΟΓΟΣ.md", "ΛΟΓΟΣ", "ΛΟΓΟΣ.txt", "PARK"})
    touch(dir, name);
  // Byte order of the lower-case forms: "i̇" is i then U+0307, so after "il"; Greek after Latin.
  EXPECT_EQ(list_dir(dir.text(), ".md").value(), names({"Ab.md", "ile.md", "İLE.md", "zeta.md", "ΛΟΓΟΣ.md"}));
  // Name and ending are lower-cased separately and then compared as suffixes. "ILE.MD" becomes
  // "ile.md", which does not end İLE.md, since there the mark U+0307 stands between i and l. In
  // the same way, ΛΟΓΟΣ ends in ς only when nothing follows it, so "ς" finds that name but not
  // ΛΟΓΟΣ.md.
  const std::pair<std::string, Json> cases[] = {
      {"İLE.MD", names({"İLE.md"})},
      {"i̇le.md", names({"İLE.md"})},
      {"ILE.MD", names({"ile.md"})},
      {"ς", names({"ΛΟΓΟΣ"})},          // a sigma ending the name is final
      {"Σ", names({})},                 // alone, a capital sigma lower-cases to σ
      {"ΟΣ", names({"ΛΟΓΟΣ"})},         // here it follows a letter: ς
      {"Σ.TXT", names({"ΛΟΓΟΣ.txt"})},  // a letter follows the dot: σ in both
      {"\u212A", names({"PARK"})},       // the Kelvin sign lower-cases to an ASCII k
  };
  for (const auto& [ext, expected] : cases) EXPECT_EQ(list_dir(dir.text(), ext).value(), expected) << ext;
}

TEST(DirExists, TrueOnlyForAFolder) {
  TempDir dir;
  make_fixture(dir);
  // Every path gets an answer, never an error: an empty path, a path that goes through a file and
  // a path with a NUL are all just false. The real folder with a NUL added is false too, so the
  // path is not cut at the NUL.
  const std::pair<std::string, bool> cases[] = {
      {dir.text(), true},
      {dir.text() + "/", true},
      {dir.text("d.md"), true},
      {dir.text("B.md"), false},
      {dir.text("missing"), false},
      {dir.text("missing/deeper"), false},
      {dir.text("B.md/inside"), false},
      {"", false},
      {dir.text() + std::string("\0", 1), false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [path, expected] : cases) {
    const auto outcome = dir_exists(path);
    ASSERT_TRUE(outcome.ok()) << path << ": " << outcome.error();
    EXPECT_EQ(outcome.value(), Json(expected)) << path;
  }
  EXPECT_EQ(call_json_error("dir_exists", R"({"path": false})"),
            "invalid args `path` for command `dir_exists`: invalid type: boolean, expected a string");
}

TEST(CreateDir, CreatesMissingLevelsAndIsRepeatable) {
  TempDir dir;
  const std::string deep = dir.text("one/two/three");
  const auto first = create_dir(deep);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path() / "one" / "two" / "three"));
  // A folder that already exists is a success with the same null reply, whether it is the deepest
  // level, the same path with a trailing slash or a parent made on the way.
  EXPECT_EQ(create_dir(deep).value(), Json(nullptr));
  EXPECT_EQ(create_dir(deep + "/").value(), Json(nullptr));
  EXPECT_EQ(create_dir(dir.text("one")).value(), Json(nullptr));
  EXPECT_EQ(create_dir(dir.text("é/ü")).value(), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(dir.path() / fs::u8path("é/ü")));
}

TEST(CreateDir, EmptyPathAndRootsSucceedUntouched) {
  // Nothing to create counts as success here, while list_dir refuses the same empty path.
  EXPECT_EQ(create_dir("").value(), Json(nullptr));
#ifdef _WIN32
  // Roots are accepted in each spelling, with a drive and no separator or with a separator and no
  // drive.
  for (const char* root : {"C:\\", "C:", "\\", "Z:\\"}) EXPECT_EQ(create_dir(root).value(), Json(nullptr)) << root;
#else
  EXPECT_EQ(create_dir("/").value(), Json(nullptr));
#endif
}

TEST(CreateDir, AFileInTheWayFails) {
  TempDir dir;
  touch(dir, "file.md");
  // Only a folder already in place is a success; a file with that name gives the system's "already
  // exists" text. For a file further up the path, the next check asks only that the call fails.
  EXPECT_EQ(create_dir(dir.text("file.md")).error(), os_text(kAlreadyExists));
  EXPECT_FALSE(create_dir(dir.text("file.md/sub/deeper")).ok());
  EXPECT_EQ(create_dir(dir.text() + std::string("/new\0", 5)).error(), kNulText);
  // If the path were cut at its NUL, the call above would have created "new".
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

// A relative path is taken against the working directory in all three commands.
TEST(FolderCommands, RelativePathsUseTheWorkingDirectory) {
  TempDir dir;
  // The working directory belongs to the whole process, so it has to be put back for the tests
  // that run after this one.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(create_dir("rel/inner").value(), Json(nullptr));
  write_bytes(dir.path() / "rel" / "inner" / "x.md", "x");
  EXPECT_EQ(dir_exists("rel/inner").value(), Json(true));
  EXPECT_EQ(dir_exists("rel/inner/x.md").value(), Json(false));
  EXPECT_EQ(list_dir("rel/inner", ".md").value(), names({"x.md"}));
  // rel holds only the folder inner, and folders are not listed.
  EXPECT_EQ(list_dir("rel", "").value(), Json::array());
  EXPECT_EQ(dir_exists(".").value(), Json(true));
  // Restored before dir is destroyed, since Windows does not remove a folder that is a process's
  // working directory. The checks above are EXPECTs, so a failing one does not return early and
  // skip this line.
  fs::current_path(before);
  EXPECT_TRUE(fs::is_directory(dir.path() / "rel" / "inner"));
}

}  // namespace
}  // namespace sarvex
