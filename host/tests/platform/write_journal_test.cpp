// The journal of writes in flight and what becomes of a write that was stopped, on the real file
// system of either platform, through the commands as the page calls them. A write stopped as a
// killed process stops (no clean-up at all) leaves the file as the stop left it; whatever comes
// next (a read, the next start, the same text saved again under any spelling of the path), the
// file is never changed by recovery and its old content is byte for byte either still in it or
// set aside beside it, for the person to find.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/native_files.h"
#include "tests/support/native_faults.h"
#include "tests/support/call_helpers.h"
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

fs::path journal() { return fs::u8path(*platform::write_journal_folder()); }
fs::path previous_contents() { return fs::u8path(*platform::previous_contents_folder()); }

const std::string kAside = "t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent).md";
const std::string kAsideAgain = "t (contenu pr\xC3\xA9" "c\xC3\xA9" "dent 2).md";

std::string text_of(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The bytes at `p`, or none when nothing is there.
std::optional<std::string> bytes_at(const fs::path& p) {
  if (!fs::exists(fs::symlink_status(p))) return std::nullopt;
  return read_bytes(p);
}

// Writes `content` through the command, stopped as a killed process stops at the `stop_at`th step
// (of kind `only`, or of any kind); every write call is cut short, so the content takes several.
// A stop gives the crash's error; one at the last step, once everything but removing the copy is
// done, comes after the write's reply was decided, which a killed process would never send: it is
// given as the crash's error too.
CallOutcome write_stopped_at(const std::string& path, const std::string& content, int stop_at,
                             std::optional<WriteStep> only = std::nullopt) {
  int reached = 0;
  const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
    if ((!only || step == *only) && ++reached == stop_at) return WriteFault{WriteFault::Kind::crash};
    if (step == WriteStep::write) return WriteFault{WriteFault::Kind::short_write};
    return std::nullopt;
  });
  CallOutcome outcome = write_text_file(path, content);
  if (reached >= stop_at && outcome.ok()) outcome.reply = Reply{false, json_string(platform::kSimulatedCrash)};
  return outcome;
}

// Each test starts from an empty journal, even when the whole test program runs in one process.
class WriteJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(journal(), ignored);
  }
};

TEST_F(WriteJournal, HoldsACopyOfTheOldContentOnlyWhileTheWriteIsInFlight) {
  TempDir dir;
  const std::string old_content = "| old |\n" + std::string(300'000, 'o');
  write_bytes(dir.path() / "t.md", old_content);
  std::string during;
  {
    const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
      if (step == WriteStep::write && during.empty()) during = names_in(journal()) + "|";
      return std::nullopt;
    });
    EXPECT_TRUE(write_text_file(dir.text("t.md"), "new").ok());
  }
  EXPECT_EQ(std::count(during.begin(), during.end(), ' '), 2) << during;  // one entry: its .meta and .old
  EXPECT_EQ(names_in(journal()), "") << "gone with its write";
  EXPECT_EQ(names_in(dir.path()), "t.md ");
#ifndef _WIN32
  EXPECT_EQ(fs::status(journal()).permissions() & fs::perms::all, fs::perms::owner_all) << "owner-only";
#endif

  // What a stop leaves (read once its writer is gone: while the write runs, Windows lets no one else
  // open it): the copy is the old content byte for byte, and the entry names the file by its
  // absolute path, a relative one made absolute (Windows: in the extended form).
  write_bytes(dir.path() / "t.md", old_content);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto stopped = write_stopped_at("t.md", "newer", 1, WriteStep::commit);
  fs::current_path(before);
  ASSERT_EQ(stopped.error(), platform::kSimulatedCrash);
  std::string meta, copy;
  for (const auto& entry : fs::directory_iterator(journal()))
    (entry.path().extension() == ".old" ? copy : meta) = read_bytes(entry.path());
  EXPECT_TRUE(copy == old_content) << "the entry's copy is not the old content";
#ifdef _WIN32
  EXPECT_TRUE(meta.ends_with("\\\\?\\" + text_of(fs::absolute(dir.path() / "t.md")))) << meta;
#else
  EXPECT_TRUE(meta.ends_with(text_of(fs::absolute(dir.path() / "t.md")))) << meta;
#endif
}

// The table of stop points: at every step of a write over an existing file and a new one, then a
// read, a start, or the same text saved again (under the same path or another spelling of it).
TEST_F(WriteJournal, AStopAtAnyStepNeverChangesTheFileAndKeepsItsOldContent) {
  enum class Next { read, start, save_again, save_again_spelled_otherwise };
  std::string old_content(1'500'000, 'o');
  for (std::size_t i = 0; i < old_content.size(); i += 4096) old_content[i] = '\n';
  const std::string new_content = "| new |\n" + std::string(400'000, 'n');
  int points = 0, mixed = 0, set_aside = 0;
  for (const bool existing : {true, false}) {
    for (const Next next : {Next::read, Next::start, Next::save_again, Next::save_again_spelled_otherwise}) {
      for (int stop_at = 1;; ++stop_at) {
        SCOPED_TRACE(::testing::Message() << (existing ? "existing" : "new") << " file, stopped at step " << stop_at
                                          << ", then " << static_cast<int>(next));
        TempDir dir;
        const fs::path t = dir.path() / "t.md";
        if (existing) write_bytes(t, old_content);
        const auto outcome = write_stopped_at(dir.text("t.md"), new_content, stop_at);
        if (outcome.ok()) break;  // past the last step
        ASSERT_EQ(outcome.error(), platform::kSimulatedCrash);
        ++points;
        const auto left = bytes_at(t);
        if (left && *left != old_content && *left != new_content) ++mixed;

        auto expected = left;
        switch (next) {
          case Next::read:
            if (left) {
              EXPECT_EQ(read_text_file(dir.text("t.md")).value(), Json(*left));
            } else {
              EXPECT_FALSE(read_text_file(dir.text("t.md")).ok());
            }
            break;
          case Next::start: EXPECT_EQ(platform::recover_interrupted_writes().kept, 0); break;
          case Next::save_again:
          case Next::save_again_spelled_otherwise: {
            const std::string spelled = next == Next::save_again ? dir.text("t.md") : dir.text() + "/./t.md";
            ASSERT_TRUE(write_text_file(spelled, new_content).ok());
            expected = new_content;
            break;
          }
        }
        // Whatever comes after: a start, then a read. An acknowledged save is never undone.
        EXPECT_EQ(platform::recover_interrupted_writes().kept, 0);
        if (expected) {
          EXPECT_EQ(read_text_file(dir.text("t.md")).value(), Json(*expected));
        }
        ASSERT_TRUE(bytes_at(t) == expected) << "the file changed after the stop";

        const bool aside = fs::exists(dir.path() / fs::u8path(kAside));
        if (existing && left != old_content) {
          ASSERT_TRUE(aside) << "the old content is nowhere";
          ASSERT_TRUE(read_bytes(dir.path() / fs::u8path(kAside)) == old_content) << "the copy is not the old content";
          ++set_aside;
        } else {
          EXPECT_FALSE(aside) << "a copy where the file holds its old content, or had none";
        }
        EXPECT_EQ(names_in(dir.path()), aside ? kAside + " t.md " : std::string(left || expected ? "t.md " : ""));
        EXPECT_EQ(names_in(journal()), "");
      }
    }
  }
  std::printf("%d stop points: %d left a mixed file, %d old contents set aside\n", points, mixed, set_aside);
  EXPECT_GT(points, 80);
  EXPECT_GT(mixed, 0) << "nothing tested: no stop landed while the file was half-written";
  EXPECT_GT(set_aside, points / 4);
}

// After a stop, another program or the person acts on the file (writes it in place, puts a new
// file holding exactly the old content at its name, deletes it, moves it away and leaves a link at
// its name); then a read, a write or a start of ours. No file is ever changed (the moved file, the
// link), and the old content is set aside beside the name under a name that was free (a file
// planted at the first one stays as it is).
TEST_F(WriteJournal, WhatAnotherProgramDidIsNeverUndone) {
  enum class Other { wrote_in_place, replaced_with_the_old_content, deleted, moved_leaving_a_link };
  enum class Next { read, write, start };
  const std::string old_content = "old\n" + std::string(150'000, 'o');
  const std::string others = "Nom;Montant\nAda;1200\n";
  const std::string planted = "planted at the name the old content would take";
  for (const Other other :
       {Other::wrote_in_place, Other::replaced_with_the_old_content, Other::deleted, Other::moved_leaving_a_link}) {
#ifdef _WIN32
    if (other == Other::moved_leaving_a_link) continue;  // links need a privilege Windows gives few people
#endif
    for (const Next next : {Next::read, Next::write, Next::start}) {
      SCOPED_TRACE(::testing::Message() << "other " << static_cast<int>(other) << ", next " << static_cast<int>(next));
      TempDir dir;
      const fs::path t = dir.path() / "t.md";
      write_bytes(t, old_content);
      write_bytes(dir.path() / fs::u8path(kAside), planted);
      ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(200'000, 'n'), 2, WriteStep::write).error(),
                platform::kSimulatedCrash);
      ASSERT_NE(read_bytes(t), old_content) << "the stop came before the file changed";
      std::optional<std::string> theirs;
      const fs::path moved = dir.path() / "moved" / "t.md";
      std::optional<std::string> moved_holds;
      switch (other) {
        case Other::wrote_in_place: write_bytes(t, theirs.emplace(others)); break;
        case Other::replaced_with_the_old_content:
          write_bytes(dir.path() / "other.tmp", theirs.emplace(old_content));
          fs::rename(dir.path() / "other.tmp", t);
          break;
        case Other::deleted: fs::remove(t); break;
        case Other::moved_leaving_a_link:
          fs::create_directory(moved.parent_path());
          moved_holds = read_bytes(t);
          fs::rename(t, moved);
          fs::create_symlink(moved, t);
          theirs = moved_holds;  // read through the link
          break;
      }
      switch (next) {
        case Next::read: (void)read_text_file(dir.text("t.md")); break;
        case Next::write:
          ASSERT_TRUE(write_text_file(dir.text("t.md"), "later").ok());
          theirs = "later";
          break;
        case Next::start: break;
      }
      EXPECT_EQ(platform::recover_interrupted_writes().kept, 0);
      EXPECT_TRUE(bytes_at(t) == theirs) << "the other program's file changed";
      if (moved_holds) {
        EXPECT_TRUE(fs::is_symlink(t)) << "the link is still a link";
        EXPECT_TRUE(bytes_at(moved) == (next == Next::write ? theirs : moved_holds)) << "the moved file changed";
        EXPECT_EQ(names_in(moved.parent_path()), "t.md ");
      }
      EXPECT_EQ(read_bytes(dir.path() / fs::u8path(kAside)), planted);
      EXPECT_TRUE(read_bytes(dir.path() / fs::u8path(kAsideAgain)) == old_content) << "the old content is not beside";
      EXPECT_EQ(names_in(journal()), "");
    }
  }
}

// Damaged or incomplete entries are removed and touch nothing; an entry's copy never goes into
// another file than a new one: an entry turned to name another file (here t.md) leaves that file
// as it is and sets the copy aside beside it.
TEST_F(WriteJournal, AnEntryNeverWritesIntoAnyFile) {
  TempDir dir;
  write_bytes(dir.path() / "t.md", "victim");
  write_bytes(dir.path() / "o.md", "other old");
  write_bytes(dir.path() / "f.md", "fresh old");
  // o.md: stopped once the new content is whole; f.md: stopped while sealing, its entry incomplete.
  ASSERT_EQ(write_stopped_at(dir.text("o.md"), "other new", 1, WriteStep::commit).error(), platform::kSimulatedCrash);
  fs::path meta;
  for (const auto& entry : fs::directory_iterator(journal()))
    if (entry.path().extension() == ".meta") meta = entry.path();
  ASSERT_EQ(write_stopped_at(dir.text("f.md"), "fresh new", 1, WriteStep::seal).error(), platform::kSimulatedCrash);
  ASSERT_EQ(read_bytes(dir.path() / "o.md"), "other new");
  ASSERT_EQ(read_bytes(dir.path() / "f.md"), "fresh old") << "sealing comes before the file changes";
  std::string sealed = read_bytes(meta);
  const std::string own_path = text_of(fs::absolute(dir.path() / "o.md"));
  const auto at = sealed.find(own_path);
  ASSERT_NE(at, std::string::npos);
  const std::string header = sealed.substr(0, at);
  // The entry's path made to name t.md, its length field with it (the header's last 8 bytes).
  std::string redirected = header + text_of(fs::absolute(dir.path() / "t.md"));
  const std::uint64_t path_size = redirected.size() - header.size();
  std::memcpy(redirected.data() + header.size() - 8, &path_size, 8);
  write_bytes(meta, redirected);
  for (const auto& [name, record] : std::initializer_list<std::pair<const char*, std::string>>{
           {"w-garbage.meta", "not an entry at all"}, {"w-empty.meta", ""}, {"w-header-only.meta", header.substr(0, 40)},
           {"w-no-path.meta", header}}) {
    write_bytes(journal() / name, record);
    write_bytes(journal() / (std::string(name, std::strlen(name) - 5) + ".old"), "planted copy");
  }

  const auto report = platform::recover_interrupted_writes();
  EXPECT_EQ(report.set_aside, 1);
  EXPECT_EQ(report.retired, 5);  // four damaged, f.md's unsealed
  EXPECT_EQ(report.kept, 0);
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "victim");
  EXPECT_EQ(read_bytes(dir.path() / fs::u8path(kAside)), "other old");
  EXPECT_EQ(read_bytes(dir.path() / "o.md"), "other new");
  EXPECT_EQ(read_bytes(dir.path() / "f.md"), "fresh old");
  EXPECT_EQ(names_in(dir.path()), "f.md o.md " + kAside + " t.md ");
  EXPECT_EQ(names_in(journal()), "");
}

// Where the copy cannot go beside the file, it goes to the previous-contents folder: a name too
// long for the suffix is cut to fit beside; a folder that is gone keeps the entry until it has
// been away two weeks (a drive unplugged), then the copy goes to the previous-contents folder.
TEST_F(WriteJournal, TheOldContentAlwaysEndsWhereAPersonFindsIt) {
  TempDir dir;
  const std::string old_content = "| old |\n" + std::string(100'000, 'o');
  // A 243-byte name: with the suffix, past what a file system allows.
  const std::string long_stem(240, 'x');
  write_bytes(dir.path() / (long_stem + ".md"), old_content);
  ASSERT_EQ(write_stopped_at(dir.text(long_stem + ".md"), std::string(200'000, 'n'), 2, WriteStep::write).error(),
            platform::kSimulatedCrash);
  EXPECT_EQ(platform::recover_interrupted_writes().set_aside, 1);
  std::string aside_name;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().u8string().find(u8"contenu pr") != std::u8string::npos)
      aside_name = text_of(entry.path().filename());
  EXPECT_LE(aside_name.size(), 255u);
  EXPECT_TRUE(aside_name.ends_with("dent).md")) << aside_name;
  EXPECT_TRUE(read_bytes(dir.path() / fs::u8path(aside_name)) == old_content) << "the copy beside";

  // The folder goes away after the stop.
  fs::create_directory(dir.path() / "drive");
  write_bytes(dir.path() / "drive" / "t.md", old_content);
  ASSERT_EQ(write_stopped_at(dir.text("drive/t.md"), std::string(200'000, 'n'), 2, WriteStep::write).error(),
            platform::kSimulatedCrash);
  fs::rename(dir.path() / "drive", dir.path() / "unplugged");
  EXPECT_EQ(platform::recover_interrupted_writes().kept, 1);
  const std::string listed = names_in(previous_contents());  // the test's own documents folder
  EXPECT_EQ(listed.find("t (contenu"), std::string::npos) << listed;
  // Two weeks and a second later: the entry's time (after its mark, the file's identity and the
  // old size) set back.
  for (const auto& entry : fs::directory_iterator(journal())) {
    if (entry.path().extension() != ".meta") continue;
    std::string meta = read_bytes(entry.path());
    std::int64_t made_at;
    std::memcpy(&made_at, meta.data() + 40, 8);
    made_at -= 14 * 24 * 3600 + 1;
    std::memcpy(meta.data() + 40, &made_at, 8);
    write_bytes(entry.path(), meta);
  }
  EXPECT_EQ(platform::recover_interrupted_writes().set_aside, 1);
  EXPECT_TRUE(read_bytes(previous_contents() / fs::u8path(kAside)) == old_content) << "the copy in the folder";
  fs::remove(previous_contents() / fs::u8path(kAside));
  EXPECT_EQ(names_in(journal()), "");
  EXPECT_FALSE(read_bytes(dir.path() / "unplugged" / "t.md") == old_content) << "left as the stop left it";
}

// The copy never makes a save fail: whatever stops it (no room, a file-size limit, a failing
// disk), the file is written as a plain write writes it, and no entry stays.
TEST_F(WriteJournal, ASaveIsNeverRefusedForTheCopysSake) {
  const platform::SysError disk_full = platform::SysError::of(platform::ErrorKind::disk_full);
  const platform::SysError io_error = platform::device_error();
  for (const WriteStep step : {WriteStep::journal, WriteStep::backup, WriteStep::seal}) {
    for (const auto& error : {disk_full, io_error}) {
      SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", " << platform::system_error_text(error));
      TempDir dir;
      write_bytes(dir.path() / "t.md", std::string(3'000'000, 'o'));
      {
        const platform::ScopedWriteFaultHook hook([&](WriteStep at) -> std::optional<WriteFault> {
          if (at == step) return WriteFault{WriteFault::Kind::fail, error};
          return std::nullopt;
        });
        EXPECT_EQ(write_text_file(dir.text("t.md"), "new").value(), Json(nullptr));
      }
      EXPECT_EQ(read_bytes(dir.path() / "t.md"), "new");
      EXPECT_EQ(names_in(dir.path()), "t.md ");
      EXPECT_EQ(names_in(journal()), "");
    }
  }
}

// Another instance settles what a killed write left while this one saves the same file (as the
// save starts, and while it writes): the save replies success and the file holds its text; the
// old content is set aside, once.
TEST_F(WriteJournal, AnotherInstancesStartNeverUndoesASave) {
  const std::string old_content = "| old |\n" + std::string(500'000, 'o');
  const std::string new_content = "| new |\n" + std::string(700'000, 'n');
  for (const WriteStep when : {WriteStep::open, WriteStep::write}) {
    SCOPED_TRACE(::testing::Message() << "the other start at step " << static_cast<int>(when));
    TempDir dir;
    write_bytes(dir.path() / "t.md", old_content);
    ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(900'000, 'k'), 3, WriteStep::write).error(),
              platform::kSimulatedCrash);
    std::optional<platform::StartupRecovery> during;
    {
      const platform::ScopedWriteFaultHook hook([&](WriteStep step) -> std::optional<WriteFault> {
        if (step == when && !during) during = platform::recover_interrupted_writes();
        if (step == WriteStep::write) return WriteFault{WriteFault::Kind::short_write};
        return std::nullopt;
      });
      EXPECT_TRUE(write_text_file(dir.text("t.md"), new_content).ok());
    }
    ASSERT_TRUE(during) << "nothing tested: the other start never ran during the save";
    if (when == WriteStep::open) {
      EXPECT_EQ(during->set_aside, 1) << "the killed write's entry";
    } else {
      EXPECT_EQ(during->kept, 1) << "the save's own entry, held";
    }
    EXPECT_EQ(platform::recover_interrupted_writes().kept, 0);
    EXPECT_TRUE(read_bytes(dir.path() / "t.md") == new_content) << "the save was undone";
    EXPECT_TRUE(read_bytes(dir.path() / fs::u8path(kAside)) == old_content) << "the old content is not beside";
    EXPECT_EQ(names_in(dir.path()), kAside + " t.md ");
    EXPECT_EQ(names_in(journal()), "");
  }
}

// A save waits for an entry of the same file that another process is working on, and settles it
// once released, instead of skipping it.
TEST_F(WriteJournal, ASaveWaitsForAnotherInstancesEntryOfTheSameFile) {
  TempDir dir;
  const std::string old_content = "| old |\n" + std::string(100'000, 'o');
  write_bytes(dir.path() / "t.md", old_content);
  ASSERT_EQ(write_stopped_at(dir.text("t.md"), std::string(200'000, 'k'), 2, WriteStep::write).error(),
            platform::kSimulatedCrash);
  fs::path meta;
  for (const auto& entry : fs::directory_iterator(journal()))
    if (entry.path().extension() == ".meta") meta = entry.path();
  auto held = platform::native::open_held(text_of(meta));
  ASSERT_TRUE(held) << "the entry cannot be held";
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held->reset();
  });
  EXPECT_TRUE(write_text_file(dir.text("t.md"), "saved").ok());
  other.join();
  EXPECT_TRUE(read_bytes(dir.path() / fs::u8path(kAside)) == old_content) << "not settled by the save, after the wait";
  EXPECT_EQ(read_bytes(dir.path() / "t.md"), "saved");
  EXPECT_EQ(names_in(journal()), "");
}

}  // namespace
}  // namespace sarvex
