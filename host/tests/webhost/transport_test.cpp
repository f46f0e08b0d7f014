#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "webhost/logic/documents.h"
#include "webhost/message_transport.h"
#include "wire/shared_payload.h"
#include "wire/wire.h"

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

// The reports as the extension sends them, read by the host's own reader into the table.
bool shown(Documents& documents, const char* process, guint64 serial, guint64 frame, bool main_frame) {
  GVariant* parameters = g_variant_ref_sink(g_variant_new(wire::kDocumentType, process, serial, frame, main_frame));
  const bool noted = note_document(documents, wire::kDocumentMessage, parameters);
  g_variant_unref(parameters);
  return noted;
}

bool gone(Documents& documents, const char* process, guint64 serial, guint64 frame) {
  GVariant* parameters = g_variant_ref_sink(g_variant_new(wire::kGoneType, process, serial, frame));
  const bool noted = note_document(documents, wire::kGoneMessage, parameters);
  g_variant_unref(parameters);
  return noted;
}

TEST(DocumentReports, ANewMainDocumentEndsTheOldPagesFrames) {
  // One web process throughout: the main frame keeps its id, and so would a frame of the new page.
  Documents documents;
  ASSERT_TRUE(shown(documents, "p1", 1, 10, true));
  ASSERT_TRUE(shown(documents, "p1", 2, 11, false));
  ASSERT_TRUE(documents.current(DocumentId{"p1", 2}, 11)) << "the page's frame calls as itself (else nothing tested)";
  ASSERT_TRUE(shown(documents, "p1", 3, 10, true));
  EXPECT_FALSE(documents.current(DocumentId{"p1", 2}, 11)) << "the old page's frame";
  EXPECT_FALSE(documents.current(DocumentId{"p1", 1}, 10)) << "the old page";
  EXPECT_TRUE(documents.current(DocumentId{"p1", 3}, 10)) << "the new page";
}

TEST(DocumentReports, AHiddenDocumentIsRefusedAndItsFramesNextOneKept) {
  Documents documents;
  shown(documents, "p1", 1, 10, true);
  shown(documents, "p1", 2, 11, false);
  shown(documents, "p1", 3, 12, false);
  ASSERT_TRUE(gone(documents, "p1", 2, 11));  // frame 11 removed
  EXPECT_FALSE(documents.current(DocumentId{"p1", 2}, 11));
  EXPECT_TRUE(documents.current(DocumentId{"p1", 3}, 12)) << "another frame";
  EXPECT_TRUE(documents.current(DocumentId{"p1", 1}, 10)) << "the page";
  EXPECT_EQ(documents.size(), 2u) << "the removed frame is no longer held";

  // Frame 12 navigates: its next document may be reported before its old one is hidden.
  shown(documents, "p1", 4, 12, false);
  gone(documents, "p1", 3, 12);
  EXPECT_TRUE(documents.current(DocumentId{"p1", 4}, 12)) << "the frame's next document";
  gone(documents, "p2", 4, 12);
  EXPECT_TRUE(documents.current(DocumentId{"p1", 4}, 12)) << "the same serial from another process";
}

TEST(DocumentReports, OtherMessagesAndParametersAreNotNoted) {
  Documents documents;
  GVariant* wrong = g_variant_ref_sink(g_variant_new("(stt)", "p1", guint64{1}, guint64{10}));
  EXPECT_FALSE(note_document(documents, wire::kDocumentMessage, wrong)) << "a report without its main-frame flag";
  EXPECT_FALSE(note_document(documents, wire::kCallMessage, wrong));
  EXPECT_FALSE(note_document(documents, wire::kDocumentMessage, nullptr));
  g_variant_unref(wrong);
  EXPECT_EQ(documents.size(), 0u);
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
