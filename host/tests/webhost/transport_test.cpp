#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <cstdint>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "commands/text_files.h"
#include "platform/error.h"
#include "tests/support/temp_dir.h"
#include "webhost/logic/documents.h"
#include "webhost/message_transport.h"
#include "wire/messages.h"
#include "wire/shared_payload.h"

namespace sarvex::webhost {
namespace {

TEST(Documents, OnlyTheDocumentEachFrameShowsNowIsCurrent) {
  Documents documents;
  // An id is a process name and a serial; the frame number is passed beside it, so frame_a and
  // frame_a_next are two documents of frame 11.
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
  // Three documents were held before the new page (frames 10, 11 and 12); its main-frame flag
  // drops them all and leaves one entry.
  EXPECT_EQ(documents.size(), 1u);
}

// The reports as the extension encodes them, read by the host's own reader into the table.
bool shown(Documents& documents, const char* process, guint64 serial, guint64 frame, bool main_frame) {
  // The report owns the parameters and has to outlive the call that reads them, so it is kept in a
  // local.
  const wire::Message report = wire::encode(wire::DocumentShown{process, serial, frame, main_frame});
  return note_document(documents, wire::kDocumentMessage, report.parameters.get());
}

bool gone(Documents& documents, const char* process, guint64 serial, guint64 frame) {
  const wire::Message report = wire::encode(wire::DocumentGone{process, serial, frame});
  return note_document(documents, wire::kGoneMessage, report.parameters.get());
}

TEST(DocumentReports, ANewMainDocumentEndsTheOldPagesFrames) {
  // One web process throughout: the main frame keeps its id, and so would a frame of the new page.
  Documents documents;
  ASSERT_TRUE(shown(documents, "p1", 1, 10, true));
  ASSERT_TRUE(shown(documents, "p1", 2, 11, false));
  ASSERT_TRUE(documents.current(DocumentId{"p1", 2}, 11)) << "the page's frame calls as itself (else nothing tested)";
  // Frame 11 is not reported again, so only the main-frame flag can end its entry; replacing the
  // entry of frame 10 alone would leave serial 2 current.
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
  // The late report names serial 3 while frame 12 already holds serial 4. Removing by frame number
  // alone would drop the document now shown.
  gone(documents, "p1", 3, 12);
  EXPECT_TRUE(documents.current(DocumentId{"p1", 4}, 12)) << "the frame's next document";
  // Serial and frame match the entry held here and only the process differs, so the process has to
  // be part of the comparison.
  gone(documents, "p2", 4, 12);
  EXPECT_TRUE(documents.current(DocumentId{"p1", 4}, 12)) << "the same serial from another process";
}

TEST(DocumentReports, OtherMessagesAndParametersAreNotNoted) {
  Documents documents;
  // This report has a process, a serial and a frame but no fourth value, so it cannot be read as a
  // DocumentShown.
  const wire::Message wrong = wire::encode(wire::DocumentGone{"p1", 1, 10});
  EXPECT_FALSE(note_document(documents, wire::kDocumentMessage, wrong.parameters.get()))
      << "a report without its main-frame flag";
  // A message name that is not a report is refused whatever its parameters are.
  EXPECT_FALSE(note_document(documents, wire::kCallMessage, wrong.parameters.get()));
  EXPECT_FALSE(note_document(documents, wire::kDocumentMessage, nullptr));
  EXPECT_EQ(documents.size(), 0u);
}

// Each message as one side encodes it and the other decodes it; a body on either side of the
// inline limit.
std::string body_read_both_ways(wire::Body& body) {
  // Failures come back as text in parentheses, so the caller's comparison with the expected body
  // fails and prints the reason.
  const auto size = body.size();
  if (!size) return "(no size)";
  // The buffer gets its full size first, because copy_to receives only a pointer and cannot check
  // the room.
  std::string copied(*size, '\0');
  if (!body.copy_to(copied.data())) return "(not copied)";
  const auto mapped = body.map();
  if (!mapped) return "(not mapped: " + mapped.error() + ")";
  EXPECT_EQ(*mapped, copied) << "mapped and copied bodies differ";
  return copied;
}

TEST(WireMessages, CallsAndRepliesComeBackWhole) {
  const std::string large(wire::kInlineLimit + 1, 'L');
  const std::string at_limit(wire::kInlineLimit, 'i');
  // The texts written out first, then the rest of the payload: a payload with texts always
  // travels in a file, however small.
  const struct {
    std::vector<std::string_view> texts;
    std::vector<std::string_view> rest;
    bool in_file;
  } bodies[] = {{{}, {}, false},
                {{}, {"{}", std::string_view("\0", 1), "text"}, false},
                {{}, {at_limit}, false},
                {{}, {large}, true},
                {{}, {"{", at_limit, "}"}, true},
                {{"t"}, {"{}"}, true},
                {{large, "", at_limit}, {"{\"a\":1}"}, true}};
  for (const auto& [texts, rest, in_file] : bodies) {
    std::string written_texts, whole;
    for (std::string_view text : texts) written_texts.append(text);
    whole = written_texts;
    for (std::string_view part : rest) whole.append(part);
    SCOPED_TRACE(whole.size());
    const wire::CallHeader header{"p1", 7, 11, "https://a.example", "key", std::string("na\0me", 6),
                                  wire::Payload::json};
    wire::PayloadWriter writer;
    for (std::string_view text : texts) ASSERT_TRUE(writer.append(text)) << writer.error();
    auto call = wire::encode(header, writer, rest);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->fds != nullptr, in_file);
    auto decoded = wire::decode_call(call->parameters.get(), call->fds.get());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header.process, "p1");
    EXPECT_EQ(decoded->header.serial, 7u);
    EXPECT_EQ(decoded->header.frame, 11u);
    EXPECT_EQ(decoded->header.origin, "https://a.example");
    EXPECT_EQ(decoded->header.key, "key");
    EXPECT_EQ(decoded->header.command, header.command) << "a name holding a NUL";
    EXPECT_EQ(decoded->header.payload, wire::Payload::json);
    EXPECT_EQ(decoded->texts, written_texts.size());
    EXPECT_EQ(body_read_both_ways(decoded->payload), whole);
    if (!texts.empty()) continue;

    for (const wire::ReplyKind kind : {wire::ReplyKind::ok, wire::ReplyKind::text, wire::ReplyKind::err}) {
      auto reply = wire::encode_reply(kind, whole);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->fds != nullptr, in_file);
      auto answer = wire::decode_reply(reply->parameters.get(), reply->fds.get());
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->kind, kind);
      EXPECT_EQ(body_read_both_ways(answer->body), whole);
    }
  }
}

// A reply large enough to be read in parts, of a size no part boundary divides, with every byte
// telling where it stands: each part lands where it belongs.
TEST(WireMessages, ALargeReplyReadInPartsComesBackInOrder) {
  std::string large((40u << 20) + 123, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 24);
  auto reply = wire::encode_reply(wire::ReplyKind::text, large);
  ASSERT_TRUE(reply) << reply.error();
  auto answer = wire::decode_reply(reply->parameters.get(), reply->fds.get());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(body_read_both_ways(answer->body) == large) << "a part out of place";
}

TEST(WireMessages, ReportsAndInitializationComeBackWhole) {
  // The encoded message is a temporary, released at the end of this statement, so the fields
  // compared below are read after its GVariant is gone.
  const auto shown = wire::decode_document_shown(wire::encode(wire::DocumentShown{"p2", 3, 4, true}).parameters.get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::tie(shown->process, shown->serial, shown->frame, shown->main_frame),
            std::make_tuple(std::string("p2"), std::uint64_t{3}, std::uint64_t{4}, true));
  const auto gone = wire::decode_document_gone(wire::encode(wire::DocumentGone{"p2", 5, 6}).parameters.get());
  ASSERT_TRUE(gone);
  EXPECT_EQ(std::tie(gone->process, gone->serial, gone->frame),
            std::make_tuple(std::string("p2"), std::uint64_t{5}, std::uint64_t{6}));
  const auto init = wire::decode_init(wire::encode(wire::Init{"k", "(world)", ""}).get());
  ASSERT_TRUE(init);
  EXPECT_EQ(std::tie(init->key, init->world_script, init->page_script),
            std::make_tuple(std::string("k"), std::string("(world)"), std::string()));
}

TEST(WireMessages, EachDecoderRefusesTheOthersMessages) {
  const wire::Message shown = wire::encode(wire::DocumentShown{"p", 1, 2, false});
  const wire::Message gone = wire::encode(wire::DocumentGone{"p", 1, 2});
  wire::PayloadWriter nothing;
  const auto call = wire::encode(wire::CallHeader{}, nothing, {});
  const auto reply = wire::encode_reply(wire::ReplyKind::ok, "{}");
  const glib::GVariantPtr init = wire::encode(wire::Init{});
  ASSERT_TRUE(call && reply);
  GVariant* const all[] = {shown.parameters.get(), gone.parameters.get(), call->parameters.get(),
                           reply->parameters.get(), init.get(), nullptr};
  for (GVariant* parameters : all) {
    EXPECT_EQ(wire::decode_document_shown(parameters).has_value(), parameters && parameters == all[0]);
    EXPECT_EQ(wire::decode_document_gone(parameters).has_value(), parameters && parameters == all[1]);
    EXPECT_EQ(wire::decode_call(parameters, nullptr).has_value(), parameters && parameters == all[2]);
    EXPECT_EQ(wire::decode_reply(parameters, nullptr).has_value(), parameters && parameters == all[3]);
    EXPECT_EQ(wire::decode_init(parameters).has_value(), parameters && parameters == all[4]);
  }
}

TEST(WireMessages, ABodyInAFileItsSenderCouldStillChangeIsRefused) {
  // These parameters are paired by hand with a descriptor list the encoder did not make. Decoding
  // still succeeds; the refusal comes when the body is mapped.
  const auto reply = wire::encode_reply(wire::ReplyKind::ok, "");
  ASSERT_TRUE(reply);
  const int unsealed = memfd_create("payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(write(unsealed, "abc", 3), 3);
  // The list takes over the descriptor and closes it when released, so this test must not close it
  // as well.
  const auto fds = glib::adopt(g_unix_fd_list_new_from_array(&unsealed, 1));
  auto answer = wire::decode_reply(reply->parameters.get(), fds.get());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.map().error(), "the payload's memory file is not sealed");
}

using wire::map_payload;
using wire::PayloadWriter;

std::expected<platform::FileHandle, std::string> sealed(std::string_view bytes) {
  return PayloadWriter().seal(std::span<const std::string_view>(&bytes, 1));
}

TEST(SharedPayload, SealedBytesComeBackWhole) {
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), std::string(3u << 20, '\xe9')}) {
    const auto fd = sealed(bytes);
    ASSERT_TRUE(fd) << fd.error();
    const auto mapped = map_payload(fd->get());
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mapped->bytes(), bytes);
    // The sender cannot change them afterwards.
    EXPECT_LT(write(fd->get(), "x", 1), 0);
    EXPECT_NE(ftruncate(fd->get(), 1), 0);
  }
}

// The pieces, given one at a time out of two buffers that the sender fills in turn as soon as
// append() lets it (as the extension's world script does with its two slices), then the last ones
// given whole, the empty ones and those larger than one system call's worth included: all arrive
// in order, as one file.
TEST(SharedPayload, PiecesArriveInOrderAsOneFile) {
  std::string expected;
  PayloadWriter writer;
  std::string buffers[2] = {std::string(1u << 20, '\0'), std::string(1u << 20, '\0')};
  for (int i = 0; i < 40; ++i) {
    std::string& buffer = buffers[i % 2];
    const std::size_t length = i % 7 == 3 ? 0 : buffer.size() - static_cast<std::size_t>(i);
    std::fill(buffer.begin(), buffer.end(), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(writer.append(std::string_view(buffer).substr(0, length))) << writer.error();
    expected.append(buffer, 0, length);
  }
  EXPECT_EQ(writer.size(), expected.size());
  const std::string large(5u << 20, 'L');
  std::vector<std::string_view> last = {"{}", "", std::string_view("\0", 1), large, "tail"};
  for (int i = 0; i < 20; ++i) last.push_back(i % 2 ? "ab" : "");  // more pieces than one call takes
  for (std::string_view piece : last) expected.append(piece);
  const auto fd = writer.seal(last);
  ASSERT_TRUE(fd) << fd.error();
  const auto mapped = map_payload(fd->get());
  ASSERT_TRUE(mapped) << mapped.error();
  EXPECT_EQ(mapped->bytes(), expected);
}

TEST(SharedPayload, AFileItsSenderCouldStillChangeIsRefused) {
  // Without MFD_ALLOW_SEALING the kernel would refuse the seal added further down.
  const int unsealed = memfd_create("payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(write(unsealed, "abc", 3), 3);
  EXPECT_EQ(map_payload(unsealed).error(), "the payload's memory file is not sealed");
  // Sealed against writes but not against shrinking: reading it could still fault.
  ASSERT_EQ(fcntl(unsealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_FALSE(map_payload(unsealed));
  close(unsealed);

  // A writable array, because mkstemp puts the chosen name in place of the X characters.
  char path[] = "/tmp/sarvex-payload-XXXXXX";
  const int plain = mkstemp(path);
  ASSERT_GE(plain, 0);
  // The name goes at once, so nothing stays in /tmp if a later check fails; the open descriptor
  // keeps the file usable.
  unlink(path);
  EXPECT_FALSE(map_payload(plain)) << "a plain file has no seals";
  close(plain);
}

// read_text_file with this transport's reply files: what the page receives is what it receives
// without them, large texts in a sealed file of their own, the others as before.
Reply read_with_reply_files(const std::string& path) {
  std::optional<Reply> reply;
  dispatch_command(program_commands(),
                   CommandCall{.name = "read_text_file", .args = Json{{"path", path}},
                               .reply = ReplyHandle([&](Reply r) { reply = std::move(r); }),
                               .reply_files = &memory_reply_files()});
  return std::move(*reply);
}

TEST(ReplyFiles, ReadTextFileRepliesAsWithoutThemLargeTextsInASealedFile) {
  const testing::TempDir dir;
  const std::string unit = "| \xC3\xA9 | \xE2\x98\x83 | \xF0\x9D\x84\x9E | \xEF\xBB\xBF | " + std::string(1, '\0') + " |\r\n";
  std::string large, at_limit;
  while (large.size() <= wire::kInlineLimit + 100) large += unit;
  while (at_limit.size() + unit.size() <= wire::kInlineLimit) at_limit += unit;
  at_limit.resize(wire::kInlineLimit, 'x');
  const struct {
    const char* name;
    std::string bytes;
    bool in_file;
    std::string error;  // empty: the reply is the text
  } cases[] = {
      {"large.txt", large, true, ""},
      {"limit.txt", at_limit, false, ""},
      {"empty.txt", "", false, ""},
      {"latin1.txt", large + "\xE9", false, std::string(commands::kNotUtf8)},
      {"missing.txt", "", false, platform::system_error_text(platform::SysError::os(ENOENT))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.text(c.name);
    if (std::string_view(c.name) != "missing.txt") {
      std::ofstream(dir.path() / c.name, std::ios::binary) << c.bytes;
    }
    const Reply reply = read_with_reply_files(path);
    if (!c.error.empty()) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply_json(reply), json_string(c.error));
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply_json(reply);
    EXPECT_EQ(reply.in_file.file != nullptr, c.in_file);
    EXPECT_EQ(reply_json(reply), json_string(c.bytes));
    if (!c.in_file) continue;
    // What the web process reads of the reply's message: the file itself, sealed.
    auto message = wire::encode_reply_file(wire::ReplyKind::text,
                                           memory_reply_files().file(*reply.in_file.file).get());
    ASSERT_TRUE(message) << message.error();
    auto answer = wire::decode_reply(message->parameters.get(), message->fds.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(body_read_both_ways(answer->body), c.bytes);
  }
}

}  // namespace
}  // namespace sarvex::webhost
