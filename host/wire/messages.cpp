#include "wire/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "text/in_parts.h"

namespace sarvex::wire {
namespace {

using glib::adopt;
using glib::GVariantPtr;

// The parameters' types, as wire.h describes them.
constexpr const char* kDocumentType = "(sttb)";
constexpr const char* kGoneType = "(stt)";
constexpr const char* kCallType = "(sttssayytay)";
constexpr const char* kReplyType = "(yay)";
constexpr const char* kInitType = "(sss)";
// A reply's parameters, written and read alike: the body is taken as a value of its own.
constexpr const char* kReplyFormat = "(y@ay)";

bool is(GVariant* parameters, const char* type) {
  return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

GVariantPtr held(GVariant* value) { return GVariantPtr(g_variant_ref_sink(value)); }

GVariant* byte_array(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

std::string_view bytes_of(GVariant* array) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(array, &size, 1));
  return {data ? data : "", data ? size : 0};
}

// A body of what `file` was given, then `parts`: inline as a byte array when `file` was given
// nothing, or an empty array and the sealed memory file.
std::expected<std::pair<GVariant*, glib::GObjectPtr<GUnixFDList>>, std::string> body_of(
    PayloadWriter& file, std::span<const std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  if (file.size() == 0 && size <= kInlineLimit) {
    std::string joined;
    joined.reserve(size);
    for (std::string_view part : parts) joined.append(part);
    return std::pair{byte_array(joined), glib::GObjectPtr<GUnixFDList>()};
  }
  auto fd = file.seal(parts);
  if (!fd) return std::unexpected(fd.error());
  const int taken = fd->release();  // the list closes it
  return std::pair{byte_array({}), adopt(g_unix_fd_list_new_from_array(&taken, 1))};
}

// Reads the `size` bytes at `offset` in `fd` into `out`.
bool read_range(int fd, char* out, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Reads `size` bytes at the start of `fd` into `out`, which nothing has touched yet. A large body
// is read in parts by several threads at once (text/in_parts.h): most of the time goes to the faults of `out`'s
// fresh pages, which the system serves on several processors at once.
bool read_all(int fd, char* out, std::size_t size) {
  if (!text::worth_parts(size)) return read_range(fd, out, size, 0);
  bool read[text::kParts] = {};
  text::run_in_parts([&read, fd, out, size](std::size_t i) {
    const text::Part part = text::page_part(size, i);
    read[i] = read_range(fd, out + part.from, part.length, part.from);
  });
  return std::all_of(std::begin(read), std::end(read), [](bool done) { return done; });
}

}  // namespace

Body::Body(GVariantPtr inline_bytes, GUnixFDList* fds) : inline_bytes_(std::move(inline_bytes)) {
  if (fds && g_unix_fd_list_get_length(fds) > 0) {
    in_file_ = true;
    fd_.reset(g_unix_fd_list_get(fds, 0, nullptr));
  }
}

std::expected<std::string_view, std::string> Body::map() {
  if (!in_file_) return bytes_of(inline_bytes_.get());
  if (!fd_) return std::unexpected(std::string("no payload descriptor"));
  auto mapped = map_payload(fd_.get());
  if (!mapped) return std::unexpected(mapped.error());
  mapped_ = std::move(*mapped);
  return mapped_.bytes();
}

std::optional<std::size_t> Body::size() const {
  if (!in_file_) return bytes_of(inline_bytes_.get()).size();
  struct stat status {};
  if (!fd_ || fstat(fd_.get(), &status) != 0) return std::nullopt;
  return static_cast<std::size_t>(status.st_size);
}

bool Body::copy_to(char* out) const {
  if (in_file_) {
    const auto size = this->size();
    return size && read_all(fd_.get(), out, *size);
  }
  const std::string_view bytes = bytes_of(inline_bytes_.get());
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return true;
}

Message encode(const DocumentShown& document) {
  return {held(g_variant_new(kDocumentType, document.process.c_str(), guint64{document.serial},
                             guint64{document.frame}, gboolean{document.main_frame})),
          {}};
}

Message encode(const DocumentGone& document) {
  return {held(g_variant_new(kGoneType, document.process.c_str(), guint64{document.serial}, guint64{document.frame})),
          {}};
}

std::expected<Message, std::string> encode(const CallHeader& call, PayloadWriter& texts,
                                           std::span<const std::string_view> rest) {
  const auto texts_size = guint64{texts.size()};
  auto body = body_of(texts, rest);
  if (!body) return std::unexpected(body.error());
  GVariant* parameters = g_variant_new("(sttss@ayyt@ay)", call.process.c_str(), guint64{call.serial},
                                       guint64{call.frame}, call.origin.c_str(), call.key.c_str(),
                                       byte_array(call.command), static_cast<guint8>(call.payload), texts_size,
                                       body->first);
  return Message{held(parameters), std::move(body->second)};
}

std::expected<Message, std::string> encode_reply(ReplyKind kind, std::string_view body) {
  PayloadWriter file;
  auto encoded = body_of(file, std::span<const std::string_view>(&body, 1));
  if (!encoded) return std::unexpected(encoded.error());
  GVariant* parameters = g_variant_new(kReplyFormat, static_cast<guint8>(kind), encoded->first);
  return Message{held(parameters), std::move(encoded->second)};
}

std::expected<Message, std::string> encode_reply_file(ReplyKind kind, int sealed) {
  auto fds = adopt(g_unix_fd_list_new());
  GError* failure = nullptr;
  if (g_unix_fd_list_append(fds.get(), sealed, &failure) < 0) {
    const glib::GErrorPtr error(failure);
    return std::unexpected(std::string("cannot pass the reply's file: ") + error->message);
  }
  GVariant* parameters = g_variant_new(kReplyFormat, static_cast<guint8>(kind), byte_array({}));
  return Message{held(parameters), std::move(fds)};
}

GVariantPtr encode(const Init& init) {
  return held(g_variant_new(kInitType, init.key.c_str(), init.world_script.c_str(), init.page_script.c_str()));
}

std::optional<DocumentShown> decode_document_shown(GVariant* parameters) {
  if (!is(parameters, kDocumentType)) return std::nullopt;
  const char* process = nullptr;
  guint64 serial = 0;
  guint64 frame = 0;
  gboolean main_frame = FALSE;
  g_variant_get(parameters, "(&sttb)", &process, &serial, &frame, &main_frame);
  return DocumentShown{process, serial, frame, main_frame != FALSE};
}

std::optional<DocumentGone> decode_document_gone(GVariant* parameters) {
  if (!is(parameters, kGoneType)) return std::nullopt;
  const char* process = nullptr;
  guint64 serial = 0;
  guint64 frame = 0;
  g_variant_get(parameters, "(&stt)", &process, &serial, &frame);
  return DocumentGone{process, serial, frame};
}

std::optional<Call> decode_call(GVariant* parameters, GUnixFDList* fds) {
  if (!is(parameters, kCallType)) return std::nullopt;
  const char* process = nullptr;
  const char* origin = nullptr;
  const char* key = nullptr;
  guint64 serial = 0;
  guint64 frame = 0;
  guint8 payload = 0;
  guint64 texts = 0;
  GVariant* command = nullptr;
  GVariant* inline_payload = nullptr;
  g_variant_get(parameters, "(&stt&s&s@ayyt@ay)", &process, &serial, &frame, &origin, &key, &command, &payload,
                &texts, &inline_payload);
  const GVariantPtr command_owner(command);
  CallHeader header{process, serial, frame, origin, key, std::string(bytes_of(command)),
                    payload == static_cast<guint8>(Payload::bytes) ? Payload::bytes : Payload::json};
  return Call{std::move(header), texts, Body(GVariantPtr(inline_payload), fds)};
}

std::optional<Reply> decode_reply(GVariant* parameters, GUnixFDList* fds) {
  if (!is(parameters, kReplyType)) return std::nullopt;
  guint8 kind = 0;
  GVariant* inline_body = nullptr;
  g_variant_get(parameters, kReplyFormat, &kind, &inline_body);
  const auto reply_kind = kind == static_cast<guint8>(ReplyKind::text) ? ReplyKind::text
                          : kind == static_cast<guint8>(ReplyKind::ok) ? ReplyKind::ok
                                                                       : ReplyKind::err;
  return Reply{reply_kind, Body(GVariantPtr(inline_body), fds)};
}

std::optional<Init> decode_init(GVariant* parameters) {
  if (!is(parameters, kInitType)) return std::nullopt;
  const char* key = nullptr;
  const char* world_script = nullptr;
  const char* page_script = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &key, &world_script, &page_script);
  return Init{key, world_script, page_script};
}

}  // namespace sarvex::wire
