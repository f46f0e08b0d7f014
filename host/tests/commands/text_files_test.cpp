// read_text_file and write_text_file through the dispatcher, on the real file system of either
// platform. Expectations that differ between Windows and Linux name both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "tests/support/native_faults.h"
#include "tests/support/call_helpers.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::CallOutcome;
using testing::os_text;
using testing::read_text_file;
using testing::write_text_file;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

#ifdef _WIN32
constexpr int kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr int kPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr int kIsFolder = ERROR_ACCESS_DENIED;
constexpr const char* kNulText = "strings passed to WinAPI cannot contain NULs";
#else
constexpr int kFileNotFound = ENOENT;
constexpr int kPathNotFound = ENOENT;
constexpr int kIsFolder = EISDIR;
constexpr const char* kNulText = "paths passed to the system cannot contain NULs";
#endif



// The names in a folder, sorted, each followed by a space: hidden ones included.
std::string names_in(const TempDir& dir) { return testing::names_in(dir.path()); }

TEST(ReadTextFile, GivesTheBytesUnchangedWhenTheyAreUtf8) {
  TempDir dir;
  const std::pair<std::string, std::string> files[] = {
      {"empty.md", ""},
      {"bom.csv", "\xEF\xBB\xBF" "a;b\r\n"},
      {"crlf.tsv", "a\tb\r\nc\td\r\n"},
      {"mixed.md", "| é | 😀 |\n|---|---|\n\"quoted\"\\ \x01"},
  };
  for (const auto& [name, bytes] : files) {
    write_bytes(dir.path() / name, bytes);
    const auto outcome = read_text_file(dir.text(name));
    ASSERT_TRUE(outcome.ok()) << name << ": " << outcome.error();
    EXPECT_EQ(outcome.value().get<std::string>(), bytes) << name;
  }
  EXPECT_EQ(read_text_file(dir.text("bom.csv")).value().get<std::string>().substr(0, 3), "\uFEFF");
}

TEST(ReadTextFile, RefusesWhatIsNotUtf8) {
  TempDir dir;
  for (const std::string& bytes : {std::string("\xFF\xFE" "a\0b\0", 6), std::string("caf\xE9"),
                                  std::string("\x89PNG\r\n\x1a\n\0\0", 10)}) {
    write_bytes(dir.path() / "f", bytes);
    EXPECT_EQ(read_text_file(dir.text("f")).error(), "stream did not contain valid UTF-8");
  }
}

TEST(ReadTextFile, ReportsTheSystemsRefusal) {
  TempDir dir;
  EXPECT_EQ(read_text_file(dir.text("missing.md")).error(), os_text(kFileNotFound));
  EXPECT_EQ(read_text_file(dir.text("no-folder/missing.md")).error(), os_text(kPathNotFound));
  EXPECT_EQ(read_text_file(dir.text()).error(), os_text(kIsFolder));
  EXPECT_EQ(read_text_file(dir.text() + std::string("/a\0b", 4)).error(), kNulText);
  // The empty path names nothing: a missing path, never a failure without a code.
  EXPECT_EQ(read_text_file("").error(), os_text(kPathNotFound));
  EXPECT_EQ(write_text_file("", "x").error(), os_text(kPathNotFound));
}

TEST(WriteTextFile, LeavesExactlyTheContent) {
  TempDir dir;
  const auto p = dir.path() / "t.md";
  EXPECT_TRUE(write_text_file(dir.text("t.md"), "").ok());
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(read_bytes(p), "");

  write_bytes(p, std::string(10000, 'x'));
  EXPECT_EQ(write_text_file(dir.text("t.md"), "short\nlf\n").value(), Json(nullptr));
  EXPECT_EQ(read_bytes(p), "short\nlf\n");

  EXPECT_TRUE(write_text_file(dir.text("t.md"), "\uFEFFbom\r\n" + std::string(50000, 'y')).ok());
  EXPECT_EQ(read_bytes(p), "\xEF\xBB\xBF" "bom\r\n" + std::string(50000, 'y'));
  EXPECT_TRUE(write_text_file(dir.text("t.md"), "").ok());
  EXPECT_EQ(fs::file_size(p), 0u);
}

// The page hears "saved" only once the file holds the new content whole: what the file holds is
// read at the very moment the reply is sent, over a new file, a longer and a shorter one.
TEST(WriteTextFile, TheReplyComesOnlyOnceTheFileHoldsTheNewContent) {
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::string content;
  } cases[] = {
      {"new", std::nullopt, "| a |\n" + std::string(200'000, 'n')},
      {"longer before", std::string(300'000, 'o'), "| a |\n" + std::string(100'000, 'n')},
      {"shorter before", std::string("| old |\n"), "| a |\r\n" + std::string(400'000, 'n')},
      {"emptied", std::string(50'000, 'o'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto p = dir.path() / "t.md";
    if (c.before) write_bytes(p, *c.before);
    std::optional<Reply> reply;
    std::optional<std::string> held_at_reply;
    dispatch_command(program_commands(),
                     CommandCall{.name = "write_text_file",
                                 .args = Json{{"path", dir.text("t.md")}, {"content", c.content}},
                                 .reply = ReplyHandle([&](Reply r) {
                                   held_at_reply = read_bytes(p);
                                   reply = std::move(r);
                                 })});
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_TRUE(reply->ok) << reply_json(*reply);
    EXPECT_EQ(reply_json(*reply), "null");
    ASSERT_TRUE(held_at_reply);
    EXPECT_TRUE(*held_at_reply == c.content) << "the reply came before the new content stood whole";
    EXPECT_TRUE(read_bytes(p) == c.content);
  }
}

TEST(WriteTextFile, ReportsTheSystemsRefusalAndTouchesNothing) {
  TempDir dir;
  EXPECT_EQ(write_text_file(dir.text("no-folder/t.md"), "x").error(), os_text(kPathNotFound));
  EXPECT_FALSE(fs::exists(dir.path() / "no-folder"));
  EXPECT_EQ(write_text_file(dir.text(), "x").error(), os_text(kIsFolder));
  EXPECT_EQ(write_text_file(dir.text() + std::string("/a\0b", 4), "x").error(), kNulText);
}

TEST(TextFiles, LongAndRelativePathsWork) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 6; ++i) deep /= std::string(50, char('a' + i));
  fs::create_directories(deep);
  const auto long_path = (deep / "file.md").u8string();
  const std::string text(long_path.begin(), long_path.end());
  ASSERT_GT(text.size(), 300u);
  ASSERT_TRUE(write_text_file(text, "long").ok()) << write_text_file(text, "long").error();
  EXPECT_EQ(read_text_file(text).value(), Json("long"));

  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(write_text_file("relative.md", "rel").ok());
  EXPECT_EQ(read_text_file("relative.md").value(), Json("rel"));
  fs::current_path(before);
  EXPECT_EQ(read_bytes(dir.path() / "relative.md"), "rel");
}

// Fault injection: whatever step of the write itself fails, the file keeps its old content, or a
// file the write created is gone; the reply is the failure's text. (A failing copy of the old
// content is no failure of the write: see the journal's tests.)
TEST(WriteTextFile, AFailedWriteKeepsTheOldContent) {
  using platform::WriteFault;
  using platform::WriteStep;
  const platform::SysError disk_full = platform::SysError::of(platform::ErrorKind::disk_full);
  const platform::SysError io_error = platform::device_error();
  struct Case {
    WriteStep step;
    WriteFault::Kind kind;
    int fail_on_nth;  // the nth time the step is reached
    std::string expected_error;
    platform::SysError error = {};
  } cases[] = {
      {WriteStep::reserve, WriteFault::Kind::fail, 1, platform::system_error_text(disk_full)},
      {WriteStep::write, WriteFault::Kind::fail, 1, platform::system_error_text(disk_full)},
      {WriteStep::write, WriteFault::Kind::fail, 3, platform::system_error_text(disk_full)},
      {WriteStep::write, WriteFault::Kind::zero_write, 2, "failed to write whole buffer"},
      {WriteStep::set_end, WriteFault::Kind::fail, 1, platform::system_error_text(disk_full)},
      {WriteStep::write, WriteFault::Kind::fail, 2, platform::system_error_text(io_error), io_error},
  };
  const std::string old_content = "old content, longer than the new one: " + std::string(3000, 'o');
  const std::string new_content = std::string(5000, 'n');

  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step) << ", call " << c.fail_on_nth);
    TempDir dir;
    write_bytes(dir.path() / "kept.md", old_content);
    for (const std::string name : {"kept.md", "created.md"}) {
      int reached = 0;
      // Every other write call is cut short, so the content takes several calls.
      const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
        if (step == c.step && ++reached == c.fail_on_nth)
          return WriteFault{c.kind, c.error == platform::SysError{} ? disk_full : c.error};
        if (step == WriteStep::write) return WriteFault{WriteFault::Kind::short_write};
        return std::nullopt;
      });
      EXPECT_EQ(write_text_file(dir.text(name), new_content).error(), c.expected_error) << name;
    }
    EXPECT_EQ(read_bytes(dir.path() / "kept.md"), old_content);
    EXPECT_EQ(names_in(dir), "kept.md ") << "nothing is left beside it";
  }
}

// What a malicious archive or another user may put beside a file, named as earlier versions named
// their copies of old content (a sealed copy with a payload, a mark that the file did not exist),
// is never read as a copy: a read answers the file's own content and changes nothing, and the
// write still keeps its own copy of the old content, as a write stopped midway then shows: the
// next read answers what the stop left and sets the old content aside, in a file of its own.
TEST(TextFiles, NothingBesideAFileIsTakenForACopyOfItsOldContent) {
  TempDir dir;
  // The name a copy beside "doc.md" had, and a sealed copy's layout: mark, old size, flags, payload.
  const auto planted_name = [](std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[40];
    std::snprintf(text, sizeof text, ".sarvex-recovery-%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
  };
  const auto sealed_copy = [](std::uint64_t flags, const std::string& payload) {
    std::string bytes = "SarvexR1";
    const std::uint64_t header[2] = {payload.size(), flags};
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    return bytes + payload;
  };
  write_bytes(dir.path() / "doc.md", "the user's own");
  write_bytes(dir.path() / "doc2.md", "kept too");
  write_bytes(dir.path() / planted_name("doc.md"), sealed_copy(0, "planted payload"));
  write_bytes(dir.path() / planted_name("doc2.md"), sealed_copy(1, ""));  // "did not exist"
  const std::string planted = names_in(dir);

  EXPECT_EQ(read_text_file(dir.text("doc.md")).value(), Json("the user's own"));
  EXPECT_EQ(read_text_file(dir.text("doc2.md")).value(), Json("kept too"));
  EXPECT_EQ(names_in(dir), planted);
  EXPECT_EQ(read_bytes(dir.path() / planted_name("doc.md")), sealed_copy(0, "planted payload"));

  // A write stopped midway still has its own copy.
  using platform::WriteFault;
  using platform::WriteStep;
  {
    int writes = 0;
    const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
      if (step != WriteStep::write) return std::nullopt;
      if (++writes == 2) return WriteFault{WriteFault::Kind::crash};
      return WriteFault{WriteFault::Kind::short_write};
    });
    ASSERT_EQ(write_text_file(dir.text("doc.md"), std::string(1000, 'n')).error(), platform::kSimulatedCrash);
  }
  const std::string left = read_bytes(dir.path() / "doc.md");
  ASSERT_NE(left, "the user's own") << "the stop came before the file changed";
  EXPECT_EQ(read_text_file(dir.text("doc.md")).value(), Json(left));
  const fs::path aside = dir.path() / fs::u8path("doc (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md");
  EXPECT_EQ(read_bytes(aside), "the user's own");
  std::string expected_names = planted;
  expected_names.insert(expected_names.find("doc.md "), "doc (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md ");
  EXPECT_EQ(names_in(dir), expected_names) << "nothing else beside it";
}

TEST(WriteTextFile, ShortWritesAreContinued) {
  TempDir dir;
  write_bytes(dir.path() / "f.md", "old");
  const std::string content(1000, 'c');
  {
    const platform::ScopedWriteFaultHook hook([](platform::WriteStep step) -> std::optional<platform::WriteFault> {
      if (step == platform::WriteStep::write) return platform::WriteFault{platform::WriteFault::Kind::short_write};
      return std::nullopt;
    });
    EXPECT_TRUE(write_text_file(dir.text("f.md"), content).ok());
  }
  EXPECT_EQ(read_bytes(dir.path() / "f.md"), content);
}

}  // namespace
}  // namespace sarvex
