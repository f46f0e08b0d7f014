// The journal of writes in flight and the recovery at start-up, on the real file system of either
// platform: a write stopped as a killed process stops leaves a journal entry and a recovery file;
// the next start of the program puts the old content back and empties the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/call_helpers.h"
#include "platform/file_steps.h"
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
using testing::TempDir;
using testing::write_bytes;
using testing::write_text_file;

constexpr std::string_view kEntryMark = "SarvexJ1\n";  // the journal entry's format on disk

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

// A journal entry written by hand, as a damaged or planted one would be.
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
#endif
  EXPECT_EQ(record, std::string(kEntryMark) + expected_target);
  EXPECT_EQ(platform::recover_interrupted_writes().restored, 1);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "new");
}

// At every step a write can be stopped at, over an existing file and a new one: start-up recovery
// leaves the old content whole (or no file), no recovery file, and an empty journal.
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

// Start-up recovery in another program while a write is in flight leaves that write alone.
TEST_F(StartupRecovery, LeavesAWriteInFlightAlone) {
  TempDir dir;
  write_bytes(dir.path() / "t.md", std::string(100'000, 'o'));
  const std::string new_content(200'000, 'n');
  std::optional<platform::StartupRecovery> during;
  {
    const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
      if (step != WriteStep::write) return std::nullopt;
      if (!during) during = platform::recover_interrupted_writes();  // half the new content is written
      return WriteFault{WriteFault::Kind::short_write};
    });
    EXPECT_TRUE(write_text_file(dir.text("t.md"), new_content).ok());
  }
  ASSERT_TRUE(during);
  EXPECT_EQ(during->kept, 1);
  EXPECT_EQ(during->restored + during->dropped, 0);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), new_content);
  EXPECT_EQ(names_in(dir.path()), "t.md ");
  EXPECT_EQ(names_in(journal()), "");
}

// An entry is a name, never a source: it can only lead to its target's own sealed copy, beside
// the target and named after it. Damaged, relative or misleading entries are dropped and touch
// nothing; a copy that was never sealed is discarded with the target as it is.
TEST_F(StartupRecovery, AnEntryOnlyLeadsToItsTargetsOwnSealedCopy) {
  TempDir dir;
  write_bytes(dir.path() / "victim.md", "victim");
  write_bytes(dir.path() / "other.md", "other old");
  write_bytes(dir.path() / "fresh.md", "fresh old");
  // other.md: stopped once the new content is whole, a sealed copy of its old content beside it.
  ASSERT_EQ(write_stopped_at(dir.text("other.md"), "other new", 1, WriteStep::commit).error(), platform::kSimulatedCrash);
  // fresh.md: stopped while sealing, a copy that was never completed.
  ASSERT_EQ(write_stopped_at(dir.text("fresh.md"), "fresh new", 1, WriteStep::seal).error(), platform::kSimulatedCrash);
  ASSERT_EQ(read_bytes(dir.path() / "other.md"), "other new");
  std::string other_recovery;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with(".sarvex-recovery-") && read_bytes(entry.path()).ends_with("other old"))
      other_recovery = entry.path().filename().string();
  ASSERT_FALSE(other_recovery.empty());

  const std::string mark(kEntryMark);
  const std::pair<const char*, std::string> planted[] = {
      {"w-garbage", "not an entry at all"},
      {"w-empty", ""},
      {"w-no-mark", absolute_text(dir.path() / "victim.md")},
      {"w-relative", mark + "victim.md"},
      {"w-nul", mark + absolute_text(dir.path() / "other.md") + std::string("\0x", 2)},
      {"w-no-copy", mark + absolute_text(dir.path() / "victim.md")},  // the sealed copy beside it is other.md's
      {"w-copy-itself", mark + absolute_text(dir.path() / other_recovery)},
      {"w-folder", mark + absolute_text(dir.path())},
  };
  for (const auto& [name, record] : planted) plant_entry(name, record);

  const auto report = platform::recover_interrupted_writes();
  EXPECT_EQ(report.restored, 1);  // other.md, from its own entry
  EXPECT_EQ(report.dropped, static_cast<int>(std::size(planted)) + 1);  // and fresh.md's unsealed copy
  EXPECT_EQ(report.kept, 0);
  EXPECT_EQ(read_bytes(dir.path() / "victim.md"), "victim");
  EXPECT_EQ(read_bytes(dir.path() / "other.md"), "other old");
  EXPECT_EQ(read_bytes(dir.path() / "fresh.md"), "fresh old");
  EXPECT_EQ(names_in(dir.path()), "fresh.md other.md victim.md ");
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
