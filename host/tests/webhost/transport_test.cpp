#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "webhost/logic/documents.h"
#include "wire/shared_payload.h"

namespace sarvex::webhost {
namespace {

TEST(Documents, OnlyTheDocumentEachFrameShowsNowIsCurrent) {
  Documents documents;
  const DocumentId page{"p1", 1}, frame_a{"p1", 2}, frame_a_next{"p1", 3}, frame_b{"p1", 4};
  documents.shown(page, 10, true);
  documents.shown(frame_a, 11, false);
  documents.shown(frame_b, 12, false);
  EXPECT_TRUE(documents.current(page, 10));
  EXPECT_TRUE(documents.current(frame_a, 11));
  EXPECT_FALSE(documents.current(frame_a, 12)) << "a document is current only in its own frame";

  documents.shown(frame_a_next, 11, false);  // frame 11 navigates
  EXPECT_FALSE(documents.current(frame_a, 11));
  EXPECT_TRUE(documents.current(frame_a_next, 11));
  EXPECT_TRUE(documents.current(frame_b, 12)) << "another frame keeps its document";

  // A new page, in a new process: every document of the old page goes, even one whose frame and
  // serial the new process happens to reuse.
  const DocumentId next_page{"p2", 1};
  documents.shown(next_page, 20, true);
  EXPECT_FALSE(documents.current(page, 10));
  EXPECT_FALSE(documents.current(frame_b, 12));
  EXPECT_TRUE(documents.current(next_page, 20));
  EXPECT_FALSE(documents.current(DocumentId{"p1", 1}, 20)) << "the same serial from another process";
  EXPECT_EQ(documents.size(), 1u);
}

using wire::map_payload;
using wire::seal_payload;

TEST(SharedPayload, SealedBytesComeBackWhole) {
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string(3u << 20, '\xe9')}) {
    const auto fd = seal_payload(bytes);
    ASSERT_TRUE(fd) << fd.error();
    const auto mapped = map_payload(fd->get());
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mapped->bytes(), bytes);
    // The sender cannot change them afterwards.
    EXPECT_LT(write(fd->get(), "x", 1), 0);
    EXPECT_NE(ftruncate(fd->get(), 1), 0);
  }
}

// A call's JSON and its texts are written piece after piece, the empty ones and those larger than
// one system call's worth included.
TEST(SharedPayload, PiecesArriveInOrderAsOneFile) {
  const std::string large(5u << 20, 'L');
  std::vector<std::string_view> pieces = {"{}", "", std::string_view("\0", 1), large, "tail"};
  for (int i = 0; i < 20; ++i) pieces.push_back(i % 2 ? "ab" : "");  // more pieces than one call takes
  std::string expected;
  for (std::string_view piece : pieces) expected.append(piece);
  const auto fd = seal_payload(pieces);
  ASSERT_TRUE(fd) << fd.error();
  const auto mapped = map_payload(fd->get());
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(mapped->bytes(), expected);
}

TEST(SharedPayload, AFileItsSenderCouldStillChangeIsRefused) {
  const int unsealed = memfd_create("payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(write(unsealed, "abc", 3), 3);
  EXPECT_EQ(map_payload(unsealed).error(), "the payload's memory file is not sealed");
  // Sealed against writes but not against shrinking: reading it could still fault.
  ASSERT_EQ(fcntl(unsealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_FALSE(map_payload(unsealed));
  close(unsealed);

  char path[] = "/tmp/sarvex-payload-XXXXXX";
  const int plain = mkstemp(path);
  ASSERT_GE(plain, 0);
  unlink(path);
  EXPECT_FALSE(map_payload(plain)) << "a plain file has no seals";
  close(plain);
}

}  // namespace
}  // namespace sarvex::webhost
