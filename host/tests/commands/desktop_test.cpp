// open_from_arg as a person uses it: sarvex-call started with files on its own command line. The
// cases both platforms share; platform/win32/desktop_test.cpp and platform/posix/desktop_test.cpp
// hold the others.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/desktop.h"
#include "tests/support/call_helpers.h"
#include "tests/support/desktop_helpers.h"
#include "text/utf.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::error_reply;
using testing::file_reply;
using testing::Files;
using testing::kNull;
using testing::open_from_arg;
using testing::ProgramRun;
using testing::run_program;
using testing::sarvex_call;
using testing::TempDir;
using testing::utf8;
using testing::write_bytes;

// Arguments are tried from left to right. Switches, folders and missing paths are skipped without
// an error, and the reply is null when nothing is left.
TEST(OpenFromArg, RepliesWithTheFirstArgumentThatNamesAFile) {
  Files f;
  // The first file found settles the reply, good or bad: latin1 before csv gives the UTF-8 error
  // and csv is never tried, while csv before latin1 succeeds because the second file is not read.
  // Line ends and a byte-order mark come back as they are in the file.
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"no argument", {}, kNull},
      {"a folder", {f.folder}, kNull},
      {"a path that names nothing", {f.dir.text("absent.md")}, kNull},
      {"the empty argument", {""}, kNull},
      {"a switch, then a file", {"--ouvrir", "-x", f.csv}, file_reply(f.csv, "x;y\n")},
      {"a folder and a missing path, then a file", {f.folder, f.dir.text("absent.md"), f.csv}, file_reply(f.csv, "x;y\n")},
      {"two files: the first", {f.table, f.csv}, file_reply(f.table, "| a | b |\r\n|---|---|\r\n")},
      {"the second is not read", {f.csv, f.latin1}, file_reply(f.csv, "x;y\n")},
      {"an empty file", {f.empty}, file_reply(f.empty, "")},
      {"a byte-order mark stays", {f.bom}, file_reply(f.bom, "\uFEFF# titre\n")},
      {"not UTF-8", {f.latin1}, error_reply("stream did not contain valid UTF-8")},
      {"not UTF-8, a good file after it", {f.latin1, f.csv}, error_reply("stream did not contain valid UTF-8")},
  };
  for (const Case& c : cases) {
    const ProgramRun run = open_from_arg(c.arguments, f.dir.text());
    // An error reply exits with 0 as well, so a failed read shows only in the output.
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, c.expected) << c.what;
  }
}

TEST(OpenFromArg, ARelativePathStaysRelative) {
  Files f;
  // The path is found from the folder given for the run, but the reply repeats it as it was typed
  // and does not make it absolute.
  EXPECT_EQ(open_from_arg({"tableau é 😀.table.md"}, f.dir.text()).out,
            file_reply("tableau é 😀.table.md", "| a | b |\r\n|---|---|\r\n"));
  fs::create_directory(f.dir.path() / "sous dossier");
  write_bytes(f.dir.path() / "sous dossier" / "t.md", "t");
#ifdef _WIN32
  const std::string nested = "sous dossier\\t.md";
#else
  const std::string nested = "sous dossier/t.md";
#endif
  // The file t.md exists only in the subfolder, so the bare name matches nothing in the run's
  // folder and is skipped; the second argument is the one served.
  EXPECT_EQ(open_from_arg({"t.md", nested}, f.dir.text()).out, file_reply(nested, "t"));
}

// Whatever the arguments of the call, the command line decides (a byte payload too).
TEST(OpenFromArg, TheCallsArgumentsChangeNothing) {
  Files f;
  // The JSON names a path and a content, but neither reaches the reply: the file comes from the
  // argument after it.
  EXPECT_EQ(run_program(sarvex_call(), {"open_from_arg", R"({"path":"x","content":1})", f.csv}, f.dir.text()).out,
            file_reply(f.csv, "x;y\n"));
  // A byte payload makes a command that decodes a path fail; this one decodes no arguments, so the
  // reply is the same as with JSON.
  EXPECT_EQ(run_program(sarvex_call(), {"--bytes", "open_from_arg", "raw", f.csv}, f.dir.text()).out,
            file_reply(f.csv, "x;y\n"));
  // This test program's own command line names no file.
  EXPECT_EQ(testing::call("open_from_arg", CallArgs{Json{{"path", f.csv}}}).value(), Json(nullptr));
}

}  // namespace
}  // namespace sarvex
