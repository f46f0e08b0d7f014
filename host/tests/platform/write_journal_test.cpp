// The journal of writes in flight and the recovery at start-up, on the real file system of either
// platform: a write stopped as a killed process stops leaves a journal entry holding the old content;
// the next start of the program puts the old content back and empties the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/call_helpers.h"
#include "platform/write_faults.h"
#include "platform/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using platform::WriteFault;
using platform::WriteStep;
using testing::CallOutcome;
using testing::names_in;
using testing::read_bytes;
using testing::read_text_file;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text_file;

constexpr std::string_view kEntryMark = "SarvexJ2";  // a complete journal entry begins so

fs::path journal() { return fs::u8path(*platform::write_journal_folder()); }

std::string absolute_text(const fs::path& p) {
  const auto text = fs::absolute(p).u8string();
  return std::string(text.begin(), text.end());
}

// Writes `content` to `path` through the command, stopped as a killed process stops at the
// `stop_at`th step (every write call cut short, so the content takes several calls).
CallOutcome write_stopped_at(const std::string& path, const std::string& content, int stop_at,
                             std::optional<WriteStep> only = std::nullopt) {
  int reached = 0;
  const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
    if ((!only || step == *only) && ++reached == stop_at) return WriteFault{WriteFault::Kind::crash};
    if (step == WriteStep::write) return WriteFault{WriteFault::Kind::short_write};
    return std::nullopt;
  });
  return write_text_file(path, content);
}

// Each test starts from an empty journal, even when the whole test program runs in one process.
class StartupRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(journal(), ignored);
  }
};
using WriteJournal = StartupRecovery;

// Where the old content goes when the file changed since the stopped write: beside it, under the
// first free name.
const fs::path kSetAside = fs::u8path("t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md");
const fs::path kSetAsideAgain = fs::u8path("t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent 2).md");

// A journal entry written by hand, as a damaged one would be.
void plant_entry(const std::string& name, const std::string& record) {
  fs::create_directories(journal());
  write_bytes(journal() / name, record);
}

TEST_F(WriteJournal, AnEntryNamesTheAbsoluteTargetOnlyWhileItsWriteIsInFlight) {
  TempDir dir;
  write_bytes(dir.path() / "t.md", "old");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  std::string in_flight;
  {
    const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
      if (step == WriteStep::write && in_flight.empty()) in_flight = names_in(journal()) + "|";
      return std::nullopt;
    });
    EXPECT_TRUE(write_text_file("t.md", "new").ok());
  }
  EXPECT_EQ(names_in(journal()), "") << "gone with its write";
  // A relative path is named absolute, so that a start in another folder finds it (Windows: in the
  // extended form GetFullPathNameW gives). The entry is read once its writer is gone: while the
  // write runs, Windows lets no one else open it.
  const auto stopped = write_stopped_at("t.md", "newer", 1, WriteStep::write);
  fs::current_path(before);
  ASSERT_EQ(stopped.error(), platform::kSimulatedCrash);
  ASSERT_EQ(std::count(in_flight.begin(), in_flight.end(), ' '), 1) << in_flight;
  std::string record;
  for (const auto& entry : fs::directory_iterator(journal())) record += read_bytes(entry.path());
#ifdef _WIN32
  const std::string expected_target = "\\\\?\\" + absolute_text(dir.path() / "t.md");
#else
  const std::string expected_target = absolute_text(dir.path() / "t.md");
  EXPECT_EQ(fs::status(journal()).permissions() & fs::perms::all, fs::perms::owner_all) << "owner-only";
#endif
  EXPECT_TRUE(record.starts_with(kEntryMark)) << "sealed";
  EXPECT_NE(record.find(expected_target), std::string::npos);
  EXPECT_TRUE(record.ends_with("new")) << "the old content is in the entry, nowhere else";
  EXPECT_EQ(names_in(dir.path()), "t.md ");
  EXPECT_EQ(platform::recover_interrupted_writes().restored, 1);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "new");
}

// At every step a write can be stopped at, over an existing file and a new one: start-up recovery
// leaves the old content whole (or no file), nothing beside it, and an empty journal.
TEST_F(StartupRecovery, PutsBackWhatAWriteStoppedAtAnyStepLeft) {
  std::string old_content(1'500'000, 'o');
  for (std::size_t i = 0; i < old_content.size(); i += 4096) old_content[i] = '\n';
  const std::string new_content = "| new |\n" + std::string(400'000, 'n');
  int points = 0, restored = 0, dropped = 0;
  for (const bool existing : {true, false}) {
    for (int stop_at = 1;; ++stop_at) {
      SCOPED_TRACE(::testing::Message() << (existing ? "existing" : "new") << " file, stopped at step " << stop_at);
      TempDir dir;
      if (existing) write_bytes(dir.path() / "t.md", old_content);
      const auto outcome = write_stopped_at(dir.text("t.md"), new_content, stop_at);
      if (outcome.ok()) break;  // past the last step
      ASSERT_EQ(outcome.error(), platform::kSimulatedCrash);
      ++points;
      const auto report = platform::recover_interrupted_writes();
      restored += report.restored;
      dropped += report.dropped;
      EXPECT_EQ(report.kept, 0);
      if (existing) {
        ASSERT_EQ(read_bytes(dir.path() / "t.md"), old_content) << "not the old content whole";
        EXPECT_EQ(names_in(dir.path()), "t.md ");
      } else {
        EXPECT_EQ(names_in(dir.path()), "") << "the file the write was creating stays";
      }
      EXPECT_EQ(names_in(journal()), "");
    }
  }
  std::printf("%d stop points: %d put back at start, %d entries with nothing to put back\n", points, restored, dropped);
  EXPECT_GT(points, 20);
  EXPECT_GT(restored, points / 2);
}

// Start-up recovery in another program while a write is in flight leaves that write alone, at
// every step from the entry's creation on: that write, stopped later, is still undone.
TEST_F(StartupRecovery, LeavesAWriteInFlightAlone) {
  const std::string old_content(100'000, 'o');
  const std::string new_content(200'000, 'n');
  for (const WriteStep probed : {WriteStep::journal, WriteStep::recovery_file, WriteStep::backup, WriteStep::seal,
                                 WriteStep::write}) {
    SCOPED_TRACE(::testing::Message() << "recovery at step " << static_cast<int>(probed));
    TempDir dir;
    write_bytes(dir.path() / "t.md", old_content);
    std::optional<platform::StartupRecovery> during;
    {
      const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
        if (step == probed && !during) during = platform::recover_interrupted_writes();
        if (step == WriteStep::commit) return WriteFault{WriteFault::Kind::crash};
        if (step == WriteStep::write) return WriteFault{WriteFault::Kind::short_write};
        return std::nullopt;
      });
      EXPECT_EQ(write_text_file(dir.text("t.md"), new_content).error(), platform::kSimulatedCrash);
    }
    ASSERT_TRUE(during);
    EXPECT_EQ(during->kept, 1);
    EXPECT_EQ(during->restored + during->dropped + during->set_aside, 0);
    ASSERT_EQ(read_bytes(dir.path() / "t.md"), new_content) << "stopped once the new content was whole";
    EXPECT_EQ(platform::recover_interrupted_writes().restored, 1);
    EXPECT_EQ(read_bytes(dir.path() / "t.md"), old_content);
    EXPECT_EQ(names_in(dir.path()), "t.md ");
    EXPECT_EQ(names_in(journal()), "");
  }
}

// An entry whose target cannot be reached now (moved away) stays for a later start, which puts the
// old content back once the file is there again.
TEST_F(StartupRecovery, AnEntryStaysUntilItsOldContentIsBack) {
  TempDir dir;
  const std::string old_content = "| old |\n" + std::string(200'000, 'o');
  write_bytes(dir.path() / "t.md", old_content);
  ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(300'000, 'n'), 3, WriteStep::write).error(),
            platform::kSimulatedCrash);
  const std::string half_written = read_bytes(dir.path() / "t.md");
  ASSERT_NE(half_written, old_content);
  fs::rename(dir.path() / "t.md", dir.path() / "moved.md");
  const auto first = platform::recover_interrupted_writes();
  EXPECT_EQ(first.kept, 1);
  EXPECT_EQ(first.restored + first.dropped + first.set_aside, 0);
  EXPECT_NE(names_in(journal()), "");
  EXPECT_EQ(read_bytes(dir.path() / "moved.md"), half_written);

  fs::rename(dir.path() / "moved.md", dir.path() / "t.md");
  EXPECT_EQ(platform::recover_interrupted_writes().restored, 1);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), old_content);
  EXPECT_EQ(names_in(dir.path()), "t.md ");
  EXPECT_EQ(names_in(journal()), "");
}

// A second write of the same file, while the first is in flight, keeps the first one's copy: the
// first write, stopped afterwards, still has its old content kept.
TEST_F(WriteJournal, ASecondWriterLeavesTheFirstWritersCopy) {
  TempDir dir;
  write_bytes(dir.path() / "t.md", "original");
  std::string entries_after_second;
  {
    bool second_done = false;
    const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
      if (step != WriteStep::write || second_done) return std::nullopt;
      second_done = true;
      EXPECT_TRUE(write_text_file(dir.text("t.md"), "from B").ok());
      entries_after_second = names_in(journal());
      return WriteFault{WriteFault::Kind::crash};
    });
    ASSERT_EQ(write_text_file(dir.text("t.md"), "from A").error(), platform::kSimulatedCrash);
  }
  EXPECT_EQ(std::count(entries_after_second.begin(), entries_after_second.end(), ' '), 1) << "the first write's entry";
  // The file holds the second write's content, which the first did not make: it stays, and the
  // first write's copy of the old content is set aside.
  const auto report = platform::recover_interrupted_writes();
  EXPECT_EQ(report.set_aside, 1);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "from B");
  EXPECT_EQ(read_bytes(dir.path() / kSetAside), "original");
  EXPECT_EQ(names_in(journal()), "");
}

// A write stopped midway, then another program writes the file (in place, or by putting a new
// file at its name). Whatever comes next (a read, a write, a start, the real program's start), the
// other program's content is never undone and a created file never removed; the old content is
// kept beside the file, under a name that was free.
TEST_F(StartupRecovery, AnotherProgramsLaterWriteIsNeverUndone) {
  enum class Next { read, write, start, program };
  struct Case {
    bool existing;
    bool replaced;  // the other program puts a new file at the name
    Next next;
  } cases[] = {
      {true, false, Next::read}, {true, false, Next::write}, {true, false, Next::start}, {true, true, Next::read},
      {true, true, Next::start}, {false, false, Next::read}, {false, false, Next::write}, {false, false, Next::start},
      {true, false, Next::program}, {false, false, Next::program},
  };
  const std::string others = "Nom;Montant\nAda;1200\n";
  const std::string old_content = "old\n" + std::string(150'000, 'o');
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.existing ? "existing" : "created") << (c.replaced ? ", replaced" : "")
                                      << ", then " << static_cast<int>(c.next));
#ifndef SARVEX_PROGRAM_PATH
    if (c.next == Next::program) continue;  // this build has no program file (the sanitizer lane)
#endif
    TempDir dir;
    if (c.existing) write_bytes(dir.path() / "t.md", old_content);
    write_bytes(dir.path() / kSetAside, "planted at the name the old content would take");
    ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(200'000, 'n'), 2, WriteStep::write).error(),
              platform::kSimulatedCrash);
    ASSERT_TRUE(fs::exists(dir.path() / "t.md"));
    if (c.replaced) {
      write_bytes(dir.path() / "other.tmp", others);
      fs::rename(dir.path() / "other.tmp", dir.path() / "t.md");
    } else {
      write_bytes(dir.path() / "t.md", others);
    }
    std::string expected = others;
    switch (c.next) {
      case Next::read: EXPECT_EQ(read_text_file(dir.text("t.md")).value(), Json(others)); break;
      case Next::write:
        EXPECT_TRUE(write_text_file(dir.text("t.md"), "later").ok());
        expected = "later";
        break;
      case Next::start: EXPECT_EQ(platform::recover_interrupted_writes().restored, 0); break;
      case Next::program:
#ifdef SARVEX_PROGRAM_PATH
        EXPECT_EQ(testing::run_program(testing::program_in_build(SARVEX_PROGRAM_PATH), {}, dir.text(),
                                       {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}})
                      .exit_code,
                  101);
#endif
        break;
    }
    EXPECT_EQ(read_bytes(dir.path() / "t.md"), expected);
    EXPECT_EQ(read_bytes(dir.path() / kSetAside), "planted at the name the old content would take");
    if (c.existing) {
      EXPECT_EQ(read_bytes(dir.path() / kSetAsideAgain), old_content);
      EXPECT_EQ(names_in(dir.path()), "t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent 2).md t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md t.md ");
    } else {
      EXPECT_EQ(names_in(dir.path()), "t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md t.md ");
    }
    EXPECT_EQ(names_in(journal()), "");
  }
}

// Damaged entries are dropped and touch nothing; an entry never writes into another file than the
// one it was made for (here, its path turned to another file's: that file keeps what it holds and
// the old content is set aside beside it); one that was never sealed is discarded with its target
// as it is.
TEST_F(StartupRecovery, AnEntryOnlyEverWritesIntoItsOwnTarget) {
  TempDir dir;
  write_bytes(dir.path() / "t.md", "victim");
  write_bytes(dir.path() / "o.md", "other old");
  write_bytes(dir.path() / "f.md", "fresh old");
  // o.md: stopped once the new content is whole; f.md: stopped while sealing, its entry incomplete.
  ASSERT_EQ(write_stopped_at(dir.text("o.md"), "other new", 1, WriteStep::commit).error(), platform::kSimulatedCrash);
  const std::string sealed = read_bytes(fs::directory_iterator(journal())->path());
  ASSERT_EQ(write_stopped_at(dir.text("f.md"), "fresh new", 1, WriteStep::seal).error(), platform::kSimulatedCrash);
  ASSERT_EQ(read_bytes(dir.path() / "o.md"), "other new");
  const std::string own_path = absolute_text(dir.path() / "o.md");
  const auto at = sealed.find(own_path);
  ASSERT_NE(at, std::string::npos);
  std::string redirected = sealed;
  redirected.replace(at, own_path.size(), absolute_text(dir.path() / "t.md"));

  const std::pair<const char*, std::string> planted[] = {
      {"w-garbage", "not an entry at all"},
      {"w-empty", ""},
      {"w-header-only", sealed.substr(0, 40)},
      {"w-no-path", sealed.substr(0, at)},
  };
  for (const auto& [name, record] : planted) plant_entry(name, record);
  plant_entry("w-redirected", redirected);

  const auto report = platform::recover_interrupted_writes();
  EXPECT_EQ(report.restored, 1);  // o.md, from its own entry
  EXPECT_EQ(report.set_aside, 1);  // the redirected entry, beside t.md
  EXPECT_EQ(report.dropped, static_cast<int>(std::size(planted)) + 1);  // and f.md's unsealed entry
  EXPECT_EQ(report.kept, 0);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "victim");
  EXPECT_EQ(read_bytes(dir.path() / kSetAside), "other old");
  EXPECT_EQ(read_bytes(dir.path() / "o.md"), "other old");
  EXPECT_EQ(read_bytes(dir.path() / "f.md"), "fresh old");
  EXPECT_EQ(names_in(dir.path()), "f.md o.md t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md t.md ");
  EXPECT_EQ(names_in(journal()), "");
}

// Once through the real program: a write stopped mid-way, then the program started as a person
// starts it (with no display it stops after start-up recovery, exit code 101).
TEST_F(StartupRecovery, TheProgramsStartPutsTheOldContentBack) {
#ifndef SARVEX_PROGRAM_PATH
  GTEST_SKIP() << "this build has no program file (the sanitizer lane builds the core only)";
#else
  TempDir dir;
  const std::string old_content = "| old |\n" + std::string(300'000, 'o');
  write_bytes(dir.path() / "t.md", old_content);
  ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(500'000, 'n'), 3, WriteStep::write).error(),
            platform::kSimulatedCrash);
  ASSERT_NE(read_bytes(dir.path() / "t.md"), old_content);
  ASSERT_NE(names_in(journal()), "");

  const auto run = testing::run_program(testing::program_in_build(SARVEX_PROGRAM_PATH), {}, dir.text(),
                                        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), old_content);
  EXPECT_EQ(names_in(dir.path()), "t.md ");
  EXPECT_EQ(names_in(journal()), "");
#endif
}

}  // namespace
}  // namespace sarvex
