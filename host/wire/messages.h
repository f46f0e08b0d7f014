// The messages of wire.h as typed values, with their encoding into a message's parameters and file
// descriptors and their decoding back: the one place where their formats are written. The host
// and the web-process extension wrap what encode() gives in the engine's user messages, and hand
// decode() what those carry.
#pragma once

#include <gio/gunixfdlist.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glib/owners.h"
#include "wire/shared_payload.h"
#include "platform/file_handle.h"
#include "wire/wire.h"

namespace sarvex::wire {

// A message's contents: its parameters (held, not floating) and its file descriptors, if any.
struct Message {
  glib::GVariantPtr parameters;
  glib::GObjectPtr<GUnixFDList> fds;
};

// Who a document is: frame ids and serials are unique within one web process only.
struct DocumentShown {
  std::string process;
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;
  bool main_frame = false;
};

struct DocumentGone {
  std::string process;
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;
};

// A call without its payload: the calling document, its origin, the bridge key and the command.
struct CallHeader {
  std::string process;
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;
  std::string origin;
  std::string key;
  std::string command;  // UTF-8, which may hold a NUL
  Payload payload = Payload::json;
};

// The extension's initialization data.
struct Init {
  std::string key;
  std::string world_script;
  std::string page_script;
};

// A received body, where it lies: inside the message, or in the message's one sealed memory file.
class Body {
 public:
  Body(glib::GVariantPtr inline_bytes, GUnixFDList* fds);

  // The bytes, the file's mapped once its seals are checked; valid while this lives.
  std::expected<std::string_view, std::string> map();

  // The body's size; nothing when its file cannot be read.
  std::optional<std::size_t> size() const;
  // Copies the body into `out`, which has room for size() bytes: a large body is read straight
  // from its file into memory the caller allocated.
  bool copy_to(char* out) const;

 private:
  glib::GVariantPtr inline_bytes_;
  bool in_file_ = false;
  platform::FileHandle fd_;
  MappedPayload mapped_;
};

struct Call {
  CallHeader header;
  std::uint64_t texts = 0;  // the payload's first bytes, as many, are the texts its JSON refers to
  Body payload;
};

struct Reply {
  ReplyKind kind = ReplyKind::ok;
  Body body;
};

Message encode(const DocumentShown& document);
Message encode(const DocumentGone& document);
// A call with its payload: the large texts already given to `texts` (none when nothing was
// appended), then `rest` one part after the other (the arguments' JSON, or the page's bytes).
// Inline when there are no texts and the rest is at most kInlineLimit, else sealed in the
// writer's memory file; an error when that file cannot be made.
std::expected<Message, std::string> encode(const CallHeader& call, PayloadWriter& texts,
                                           std::span<const std::string_view> rest);
std::expected<Message, std::string> encode_reply(ReplyKind kind, std::string_view body);
// A reply whose body is the whole of a sealed memory file, which the message carries a copy of.
std::expected<Message, std::string> encode_reply_file(ReplyKind kind, int sealed);
glib::GVariantPtr encode(const Init& init);

// Each decoder gives nothing for parameters of another type.
std::optional<DocumentShown> decode_document_shown(GVariant* parameters);
std::optional<DocumentGone> decode_document_gone(GVariant* parameters);
std::optional<Call> decode_call(GVariant* parameters, GUnixFDList* fds);
std::optional<Reply> decode_reply(GVariant* parameters, GUnixFDList* fds);
std::optional<Init> decode_init(GVariant* parameters);

}  // namespace sarvex::wire
