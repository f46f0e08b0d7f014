// The portable rules of the folder layer, as pure functions over records: object tests, the
// attribute fall-backs, the search pattern, the parent rule and the creation walk.
#include <gtest/gtest.h>

#include <deque>

#include "platform/folders.h"
#include "platform/win32_attributes.h"
#include "platform/paths.h"

namespace sarvex::platform {
namespace {

// Only 0x10 tells a folder here and 0x400 marks a reparse point, so 0x420 is a file link and 0x410
// a folder link or junction. The tag then decides whether the object stands in for another one:
// 0xA0000003 has the name-surrogate bit 0x20000000 set.
constexpr Win32Attributes kFile{0x20, 0};
constexpr Win32Attributes kFolder{0x10, 0};
constexpr Win32Attributes kFileLink{0x420, kReparseTagSymlink};
constexpr Win32Attributes kFolderLink{0x410, kReparseTagSymlink};
constexpr Win32Attributes kJunction{0x410, 0xA0000003};

// The surrogate test comes before the file and folder tests: kFolderLink carries the folder bit
// 0x10, yet it must count as neither folder nor regular file. The bit is judged only together with
// the reparse attribute, so a link tag on plain 0x20 changes nothing, and 0x9000001A, which lacks
// 0x20000000, leaves 0x420 a regular file.
TEST(FileObjectTests, JudgeAttributeRecords) {
  struct Case {
    Win32Attributes attributes;
    // At most one of the three holds for a record; a device has none of them.
    bool surrogate, regular, folder;
  };
  const Case cases[] = {
      {kFile, false, true, false},
      {{0x80, 0}, false, true, false},                  // FILE_ATTRIBUTE_NORMAL
      {{0x27, 0}, false, true, false},                  // read-only, hidden, system: still a file
      {kFolder, false, false, true},
      {{0x16, 0}, false, false, true},                  // hidden system folder
      {kFileLink, true, false, false},
      {kFolderLink, true, false, false},
      {kJunction, true, false, false},
      {{0x410, 0}, false, false, true},                 // how Wine shows a folder link: no tag
      {{0x420, 0x9000001A}, false, true, false},        // cloud placeholder: no name-surrogate bit
      {{0x420, 0x80000013}, false, true, false},        // deduplicated file
      {{0x20, kReparseTagSymlink}, false, true, false}, // a tag without the reparse attribute
      {{kAttributeDevice, 0}, false, false, false},     // FIFO, socket, device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attributes.attributes << "/" << c.attributes.reparse_tag);
    EXPECT_EQ(is_name_surrogate(c.attributes), c.surrogate);
    EXPECT_EQ(is_regular_file(file_type_of(c.attributes)), c.regular);
    EXPECT_EQ(is_folder(file_type_of(c.attributes)), c.folder);
  }
}

// Scripted results of the two readings; records which ones were made.
struct Script {
  // What each reading answers: the object reached through links, the reparse point itself, and the
  // entry as its parent folder lists it.
  SysResult<Win32Attributes> followed, itself, entry;
  std::string calls;

  // The callbacks capture this, so the Script must outlive the sources it hands out.
  AttributeSources sources() {
    return {.open_handle = [this](bool open_reparse_point) {
              calls += open_reparse_point ? "I" : "F";
              return open_reparse_point ? itself : followed;
            },
            .read_entry = [this] {
              calls += "E";
              return entry;
            }};
  }
};

// Win32 refusals as the Win32 half classifies them, so the rules run in both lanes.
SysError win32_error(int code) {
  // The rules under test branch on the kind, so codes 2 and 3 must both come out as not_found; a
  // code not listed here becomes other.
  switch (code) {
    case 2: case 3: return {code, ErrorKind::not_found};
    case 5: return {code, ErrorKind::access_denied};
    case 32: return {code, ErrorKind::sharing_violation};
    case 183: return {code, ErrorKind::already_exists};
    case 1920: return {code, ErrorKind::cannot_follow_link};
    default: return {code, ErrorKind::other};
  }
}

SysResult<Win32Attributes> fails(int code) { return std::unexpected(win32_error(code)); }

// Checks both the answer and the readings made to get it, so a superfluous reading fails the test
// even when the answer is right.
TEST(AttributesFollowed, FallBackOnlyWhereTheRulesSay) {
  // Stands where a reading must not be consulted. No case expects 9999, so an answer taken from
  // such a reading shows up as a mismatch.
  const SysResult<Win32Attributes> unused = fails(9999);
  struct Case {
    const char* what;
    SysResult<Win32Attributes> followed, itself, entry, expected;
    const char* calls;
  };
  // Denied or in use falls back to the entry; a link that cannot be followed falls back to the
  // object itself, and to the entry if that is denied too. A fallback that finds a link is
  // rejected, since it describes the link and not its target. The error returned is then the first
  // one: 1920, then 5, then a folder link gives 1920, not 5.
  const Case cases[] = {
      {"opened", kFolder, unused, unused, kFolder, "F"},
      {"missing", fails(2), unused, unused, fails(2), "F"},
      {"bad name", fails(123), unused, unused, fails(123), "F"},
      {"denied, entry read", fails(5), unused, kFile, kFile, "FE"},
      {"in use, entry read", fails(32), unused, kFolder, kFolder, "FE"},
      {"denied, entry a link", fails(5), unused, kFolderLink, fails(5), "FE"},
      {"denied, entry a junction", fails(5), unused, kJunction, fails(5), "FE"},
      {"denied, entry refused", fails(5), unused, fails(2), fails(5), "FE"},
      {"denied, entry a placeholder", fails(5), unused, Win32Attributes{0x420, 0x9000001A},
       Win32Attributes{0x420, 0x9000001A}, "FE"},
      {"cannot follow, object itself", fails(1920), kFile, unused, kFile, "FI"},
      {"cannot follow, object a link", fails(1920), kFileLink, unused, fails(1920), "FI"},
      {"cannot follow, itself denied, entry", fails(1920), fails(5), kFolder, kFolder, "FIE"},
      {"cannot follow, itself denied, entry a link", fails(1920), fails(5), kFolderLink, fails(1920), "FIE"},
      {"cannot follow, itself refused", fails(1920), fails(2), unused, fails(1920), "FI"},
      {"cannot follow twice", fails(1920), fails(1920), unused, fails(1920), "FI"},
  };
  for (const Case& c : cases) {
    Script script{c.followed, c.itself, c.entry, ""};
    // This call fills script.calls, so it has to come before the check of the letters.
    EXPECT_EQ(attributes_by_steps(script.sources()), c.expected) << c.what;
    EXPECT_EQ(script.calls, c.calls) << c.what;
  }
}

TEST(Win32SearchPattern, AddsABackslashOnlyWhereNeeded) {
  // After a drive letter and colon no backslash may be added: "D:*" lists the current folder of D,
  // while "D:\*" would list its root. The exception holds for a letter alone, so "1:" and "é:" get
  // the backslash like any other name.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\data", "C:\\data\\*"},
      {"C:\\data\\", "C:\\data\\*"},
      {"C:/data/", "C:/data/*"},
      {"C:\\", "C:\\*"},
      {"D:", "D:*"},          // the drive's current folder
      {"d:", "d:*"},
      {"D:x", "D:x\\*"},
      {"1:", "1:\\*"},        // not a drive
      {"é:", "é:\\*"},
      {"data", "data\\*"},
      {".", ".\\*"},
      {"\\\\server\\share", "\\\\server\\share\\*"},
      {"dossier é", "dossier é\\*"},
  };
  for (const auto& [folder, pattern] : cases) EXPECT_EQ(win32_search_pattern(folder), pattern) << folder;
}

// No value and an empty value differ: nullopt means the path is a root with nothing above it,
// while "" is the parent of a relative name such as "a". A root keeps its separator as a parent
// ("C:\a" gives "C:\"), other parents lose theirs ("C:\a\b" gives "C:\a"), and runs of separators
// count as one.
TEST(ParentPath, Win32Paths) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:/", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"/", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"\\\\server\\share\\", std::nullopt},
      {"//server/share", std::nullopt},
      {"\\\\server", std::nullopt},
      {"\\\\?\\C:\\", std::nullopt},
      {"\\\\?\\UNC\\server\\share", std::nullopt},
      {"\\\\.\\pipe", std::nullopt},
      {"C:\\a", "C:\\"},
      {"C:/a", "C:/"},
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a\\b\\", "C:\\a"},
      {"C:\\a\\\\b", "C:\\a"},
      {"C:\\a/b", "C:\\a"},
      {"C:a", "C:"},
      {"C:a\\b", "C:a"},
      {"\\a", "\\"},
      {"a", ""},
      {"a\\", ""},
      {"a\\b", "a"},
      {"a/b/c", "a/b"},
      {"..\\a", ".."},
      {"a\\.", "a"},
      {"\\\\server\\share\\a", "\\\\server\\share\\"},
      {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\"},  // a verbatim path knows only backslashes
      {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\"},
      {"dossier é\\sous-dossier", "dossier é"},
  };
  for (const auto& [path, parent] : cases) {
    // Converted to the table's type for the comparison, keeping an absent parent distinct from an
    // empty one.
    const auto got = parent_path(path, PathStyle::win32);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, parent) << path;
  }
}

// Only the slash separates here, so "C:\" is an ordinary relative name with the parent "", where
// the Win32 style sees a root.
TEST(ParentPath, PosixPaths) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/a", "/"},
      {"/a/", "/"},
      {"/a/b", "/a"},
      {"/a//b//", "/a"},
      {"a", ""},
      {"a/b", "a"},
      {"a\\b", ""},  // a backslash is part of a name
      {"a/.", "a"},
      {"C:\\", ""},
  };
  for (const auto& [path, parent] : cases) {
    const auto got = parent_path(path, PathStyle::posix);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, parent) << path;
  }
}

// The creation walk against scripted answers: each expected call with the answer it gets.
struct Step {
  std::string call;  // "make PATH" or "folder? PATH"
  // The answer to a "make" call; "folder?" steps leave it empty and use the flag below instead.
  SysResult<void> made = {};
  bool folder = false;
};

// Plays the steps strictly in order. A walk is right only if it asks for nothing unexpected and
// also uses up every step, so both lists must be empty at the end.
struct WalkScript {
  std::deque<Step> steps;
  std::vector<std::string> unexpected;

  FolderMaker maker() {
    return {.make_folder = [this](std::string_view p) { return next("make " + std::string(p)).made; },
            .is_folder_at = [this](std::string_view p) { return next("folder? " + std::string(p)).folder; }};
  }
  // A call that differs from the front step is recorded and the step stays in place, so the
  // leftover steps also show where the walk went astray. The answer is a failure of kind other,
  // which reads neither as a missing parent nor as an existing folder.
  Step next(const std::string& call) {
    if (steps.empty() || steps.front().call != call) {
      unexpected.push_back(call);
      return {call, std::unexpected(win32_error(-1)), false};
    }
    // Copied before the pop, which destroys the front element.
    Step step = steps.front();
    steps.pop_front();
    return step;
  }
};

// The three answers that steer the walk: created goes on, exists asks whether a folder is there,
// and missing moves up to the parent.
const SysResult<void> kCreated{};
const SysResult<void> kExists = std::unexpected(win32_error(183));
const SysResult<void> kMissing = std::unexpected(win32_error(3));
SysResult<void> failed(int code) { return std::unexpected(win32_error(code)); }

// The full path is tried first and the parents only after a not_found, so an existing parent costs
// no extra call. Once a level exists, the walk comes back down and creates the rest.
TEST(CreateFolderTree, WalksUpThenCreatesOutermostFirst) {
  struct Case {
    const char* what;
    std::string path;
    std::vector<Step> steps;
    SysResult<void> expected;
  };
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"drive root", "C:\\", {}, {}},
      {"bare drive", "C:", {}, {}},
      {"share", "\\\\server\\share", {}, {}},
      {"one level", "C:\\a", {{"make C:\\a", kCreated}}, {}},
      {"three missing levels",
       "C:\\a\\b\\c\\d",
       {{"make C:\\a\\b\\c\\d", kMissing}, {"make C:\\a\\b\\c", kMissing}, {"make C:\\a\\b", kMissing},
        {"make C:\\a", kCreated}, {"make C:\\a\\b", kCreated}, {"make C:\\a\\b\\c", kCreated},
        {"make C:\\a\\b\\c\\d", kCreated}},
       {}},
      {"already a folder", "C:\\a", {{"make C:\\a", kExists}, {"folder? C:\\a", {}, true}}, {}},
      {"a file", "C:\\a", {{"make C:\\a", kExists}, {"folder? C:\\a", {}, false}}, std::unexpected(win32_error(183))},
      {"parent a folder", "C:\\a\\b",
       {{"make C:\\a\\b", kMissing}, {"make C:\\a", kExists}, {"folder? C:\\a", {}, true}, {"make C:\\a\\b", kCreated}},
       {}},
      {"parent a file", "C:\\a\\b",
       {{"make C:\\a\\b", kMissing}, {"make C:\\a", kExists}, {"folder? C:\\a", {}, false}},
       std::unexpected(win32_error(183))},
      {"refused on the way up", "C:\\a\\b", {{"make C:\\a\\b", kMissing}, {"make C:\\a", failed(5)}},
       std::unexpected(win32_error(5))},
      {"made meanwhile by someone else", "C:\\a\\b",
       {{"make C:\\a\\b", kMissing}, {"make C:\\a", kCreated}, {"make C:\\a\\b", kExists},
        {"folder? C:\\a\\b", {}, true}},
       {}},
      {"a file made meanwhile", "C:\\a\\b",
       {{"make C:\\a\\b", kMissing}, {"make C:\\a", kCreated}, {"make C:\\a\\b", kExists},
        {"folder? C:\\a\\b", {}, false}},
       std::unexpected(win32_error(183))},
      {"refused on the way down, the outer folder stays", "C:\\a\\b\\c",
       {{"make C:\\a\\b\\c", kMissing}, {"make C:\\a\\b", kMissing}, {"make C:\\a", kCreated},
        {"make C:\\a\\b", failed(5)}},
       std::unexpected(win32_error(5))},
      {"missing drive: the root ends the walk", "Q:\\a\\b",
       {{"make Q:\\a\\b", kMissing}, {"make Q:\\a", kMissing}, {"make Q:\\a", kMissing}},
       std::unexpected(win32_error(3))},
      {"relative, up to the empty path", "a\\b",
       {{"make a\\b", kMissing}, {"make a", kMissing}, {"make a", kCreated}, {"make a\\b", kCreated}},
       {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own copy of the steps, because the walk consumes them.
    WalkScript script{{c.steps.begin(), c.steps.end()}, {}};
    EXPECT_EQ(create_folder_tree(c.path, PathStyle::win32, script.maker()), c.expected) << c.what;
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list; the same holds for the next check.
    EXPECT_TRUE(script.unexpected.empty()) << c.what << ": unexpected " << script.unexpected.front();
    EXPECT_TRUE(script.steps.empty()) << c.what << ": never reached " << script.steps.front().call;
  }
}

}  // namespace
}  // namespace sarvex::platform
