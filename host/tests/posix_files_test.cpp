// Linux specifics of the text-file commands: links, identity, special files and real limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "call_helpers.h"
#include "platform/error.h"
#include "temp_dir.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::os_text;
using testing::read_text_file;
using testing::write_text_file;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;


// The other tests here build their expected errors with os_text, so this one pins its literal
// output: the system's message, then the code in parentheses.
TEST(PosixTextFiles, ErrorTextIsStrerrorWithTheCode) {
  EXPECT_EQ(os_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_text(EACCES), "Permission denied (os error 13)");
}

TEST(PosixTextFiles, AWriteKeepsTheFileItselfAndFollowsLinks) {
  TempDir dir;
  const auto target = dir.path() / "target.md";
  // Longer than the 16 bytes written later, so a write that did not cut the file to its new length
  // would leave a tail of 'o' and fail the content checks.
  write_bytes(target, std::string(4096, 'o'));
  ::chmod(target.c_str(), 0640);
  fs::create_hard_link(target, dir.path() / "hard.md");
  fs::create_symlink(target, dir.path() / "sym.md");
  struct stat before;
  ::stat(target.c_str(), &before);

  ASSERT_TRUE(write_text_file(dir.text("sym.md"), "through the link").ok());
  struct stat after;
  ::stat(target.c_str(), &after);
  // The same inode means the content went into the existing file. A new file renamed over the name
  // would change the inode and leave hard.md with the old content.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Two names share the inode, target.md and hard.md; a symbolic link does not count.
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "sym.md"));
  EXPECT_EQ(read_bytes(dir.path() / "hard.md"), "through the link");
  EXPECT_EQ(read_text_file(dir.text("sym.md")).value(), Json("through the link"));
  EXPECT_EQ(read_text_file(dir.text("dangling")).error(), os_text(ENOENT));
}

// Only regular files: a FIFO would block until a writer comes, /dev/zero would never end.
TEST(PosixTextFiles, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_text_file(fifo.string()).error(), os_text(EINVAL));
  EXPECT_EQ(write_text_file(fifo.string(), "x").error(), os_text(EINVAL));
  EXPECT_EQ(read_text_file("/dev/zero").error(), os_text(EINVAL));
  // /dev/null accepts and discards whatever it gets, so a reported success here would mean lost
  // text.
  EXPECT_EQ(write_text_file("/dev/null", "x").error(), os_text(EINVAL));

  const auto sock_path = dir.path() / "sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // On Linux, open() on a socket file fails with ENXIO, so only the refusal is checked, not the
  // EINVAL text expected above.
  EXPECT_FALSE(read_text_file(sock_path.string()).ok());
  EXPECT_FALSE(write_text_file(sock_path.string(), "x").ok());
  ::close(sock);
}

TEST(PosixTextFiles, ReadOnlyFilesAndFoldersAreRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root bypasses permissions; run as another user";
  TempDir dir;
  const auto p = dir.path() / "ro.md";
  write_bytes(p, "kept");
  ::chmod(p.c_str(), 0444);
  EXPECT_EQ(write_text_file(p.string(), "new").error(), os_text(EACCES));
  EXPECT_EQ(read_bytes(p), "kept");
  ::chmod(p.c_str(), 0200);  // write-only: no backup can be read, the write still succeeds
  EXPECT_TRUE(write_text_file(p.string(), "new").ok());
  ::chmod(p.c_str(), 0000);
  EXPECT_EQ(read_text_file(p.string()).error(), os_text(EACCES));
  ::chmod(dir.path().c_str(), 0500);
  // Mode 0500 still allows listing and entering the folder but not creating a name in it. Write
  // permission comes back afterwards, since deleting entries needs it too.
  EXPECT_EQ(write_text_file(dir.text("new.md"), "x").error(), os_text(EACCES));
  ::chmod(dir.path().c_str(), 0700);
}

// A real process limit: the write fails with EFBIG (not SIGXFSZ) and the old content stays.
TEST(PosixTextFiles, AFileSizeLimitKeepsTheOldContent) {
  TempDir dir;
  const auto p = dir.path() / "limited.md";
  write_bytes(p, "old content");
  // The limit holds for a whole process, and without privilege a lowered hard limit cannot be
  // raised again, so a child takes it and the test program keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Soft and hard limit are both 65536 bytes; each write below asks for 262144, four times as
    // much.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto outcome = write_text_file(p.string(), std::string(256 * 1024, 'n'));
    const auto created = write_text_file((dir.path() / "new.md").string(), std::string(256 * 1024, 'n'));
    // The parent sees only the exit status, so both results are folded into it. _exit runs no
    // destructors, so the child's copy of dir does nothing to the folder the parent still checks.
    const bool as_expected = outcome.error() == os_text(EFBIG) && created.error() == os_text(EFBIG);
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // False when a signal ended the child, as SIGXFSZ does by default.
  ASSERT_TRUE(WIFEXITED(status)) << "the write must not kill the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(p), "old content");
  // A failed write to a new name must not leave a partial file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "new.md"));
}

// A real full disk: a 1 MiB tmpfs (needs the right to mount; skipped where it is missing).
TEST(PosixTextFiles, AFullDiskKeepsTheOldContent) {
  TempDir dir;
  if (::mount("sarvex-test", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const auto p = dir.path() / "full.md";
  write_bytes(p, std::string(300 * 1024, 'o'));
  // 1100 KiB exceeds the whole 1024 KiB disk, so the write cannot fit even if the old 300 KiB were
  // freed first. The checks from here on are EXPECT, so a failing one still reaches the unmount.
  EXPECT_EQ(write_text_file(p.string(), std::string(1100 * 1024, 'n')).error(), os_text(ENOSPC));
  EXPECT_EQ(read_bytes(p), std::string(300 * 1024, 'o'));
  EXPECT_TRUE(write_text_file(p.string(), std::string(600 * 1024, 'n')).ok()) << "the old content's space is reused";
  EXPECT_EQ(fs::file_size(p), 600u * 1024);
  ::umount(dir.path().c_str());
}

}  // namespace
}  // namespace sarvex
