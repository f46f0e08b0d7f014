#include "webhost/message_transport.h"

#include <memory>

#include "bridge/json.h"
#include "commands/text_files.h"
#include "webhost/app.h"
#include "glib/owners.h"
#include "webhost/heap.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/call_args.h"
#include "wire/messages.h"

namespace sarvex {

// A reply's text in a memory file of its own: copied in inside the system, sealed and mapped for
// read_text_file's check, then handed to the web process as it is.
struct ReplyFile {
  platform::FileHandle file;
  wire::MappedPayload mapped;
};

}  // namespace sarvex

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

std::expected<std::shared_ptr<ReplyFile>, std::string> make_reply_file() {
  auto fd = wire::new_payload_file();
  if (!fd) return std::unexpected(fd.error());
  auto reply = std::make_shared<ReplyFile>();
  reply->file.reset(fd->release());
  return reply;
}

const platform::FileHandle& reply_file_of(const ReplyFile& reply) { return reply.file; }

std::expected<std::string_view, std::string> seal_reply_file(ReplyFile& reply) {
  if (auto sealed = wire::seal_payload_file(reply.file.get()); !sealed) return std::unexpected(sealed.error());
  auto mapped = wire::map_payload(reply.file.get());
  if (!mapped) return std::unexpected(mapped.error());
  reply.mapped = std::move(*mapped);
  return reply.mapped.bytes();
}

// Texts above what travels inside a message go in a file of their own, which the reply carries
// instead of a copy of them.
constexpr ReplyFiles kReplyFiles{wire::kInlineLimit + 1, make_reply_file, reply_file_of, seal_reply_file};

bool g_logged_dropped = false;

// One reply travelling back to the UI thread. It holds its own reference on the message, so a late
// reply for a page or window that has gone only answers a message nobody waits for.
struct PendingReply {
  GObjectPtr<WebKitUserMessage> message;
  Reply reply;
};

wire::ReplyKind reply_kind(const Reply& reply) {
  if (!reply.ok) return wire::ReplyKind::err;
  return reply.raw_text ? wire::ReplyKind::text : wire::ReplyKind::ok;
}

// The reply message: its body inline, or in a sealed memory file when it is large.
WebKitUserMessage* reply_message(const Reply& reply) {
  auto encoded = reply.in_file.file ? wire::encode_reply_file(reply_kind(reply), reply.in_file.file->file.get())
                                    : wire::encode_reply(reply_kind(reply), reply.json);
  if (!encoded) {
    // The page learns why rather than waiting for ever.
    encoded = wire::encode_reply(wire::ReplyKind::err, json_string("cannot pass the reply to the page: " + encoded.error()));
  }
  return webkit_user_message_new_with_fd_list(wire::kReplyMessage, encoded->parameters.get(), encoded->fds.get());
}

gboolean finish_reply(gpointer data) {
  const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  webkit_user_message_send_reply(pending->message.get(), reply_message(pending->reply));
  if (pending->reply.in_file.file) {
    release_later(std::move(pending->reply.in_file.file), pending->reply.in_file.text.size());
  } else {
    const std::size_t size = pending->reply.json.size();
    release_later(std::make_shared<const std::string>(std::move(pending->reply.json)), size);
  }
  return G_SOURCE_REMOVE;
}

ReplyHandle reply_handle(WebKitUserMessage* message) {
  return ReplyHandle([message = retain(message)](Reply reply) mutable {
    // Runs at once on the UI thread, or is queued there from a worker.
    g_main_context_invoke(nullptr, finish_reply, new PendingReply{std::move(message), std::move(reply)});
  });
}

void reply_now(WebKitUserMessage* message, Reply reply) { send_reply(reply_handle(message), std::move(reply)); }

// The call's arguments: bytes as they are, or JSON after the large texts it refers to.
std::expected<CallArgs, std::string> args_of(std::string_view payload, const wire::Call& call, TextViews& shared) {
  if (call.texts > payload.size() || (call.header.payload == wire::Payload::bytes && call.texts != 0)) {
    return std::unexpected(std::string("cannot read the call: its texts do not fit its payload"));
  }
  if (call.header.payload == wire::Payload::bytes) return call_args_of(payload, true);
  const auto texts = static_cast<std::size_t>(call.texts);
  return call_args_with_texts(payload.substr(texts), payload.substr(0, texts), shared);
}

void serve_call(App& app, WebKitWebView* view, WebKitUserMessage* message) {
  auto call = wire::decode_call(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message));
  if (!call) return;  // not a call of the bridge: no reply
  const wire::CallHeader& header = call->header;
  const char* shown = webkit_web_view_get_uri(view);
  const CallRequest request{
      .origin = header.origin,
      .current_document = app.documents.current(DocumentId{header.process, header.serial}, header.frame),
      .key = header.key,
      .command = header.command,
      .from_main_view = view == app.view,
      .shown_url = shown ? std::optional<std::string>(shown) : std::nullopt,
  };
  CallVerdict verdict = check_call(app.context.access, app.key, request);
  switch (verdict.kind) {
    case CallVerdict::Kind::drop:
      if (!g_logged_dropped) g_printerr("sarvex: dropped a call without the bridge key\n");
      g_logged_dropped = true;
      return;  // no reply: the page's promise rejects when the message goes
    case CallVerdict::Kind::refuse:
      reply_now(message, Reply{false, json_string(verdict.refusal)});
      return;
    case CallVerdict::Kind::admit:
      break;
  }
  // Held by the call while texts of its arguments are read where they lie.
  auto body = std::make_shared<wire::Body>(std::move(call->payload));
  const auto payload = body->map();
  if (!payload) {
    reply_now(message, Reply{false, json_string("cannot read the call: " + payload.error())});
    return;
  }
  SharedTexts texts;
  auto args = args_of(*payload, *call, texts.by_key);
  const std::size_t moved = payload->size();
  if (!args) {
    reply_now(message, Reply{false, json_string(args.error())});
    return;
  }
  if (!texts.by_key.empty()) texts.owner = body;
  dispatch_command(app.builder.commands,
                   CommandCall{header.command, std::move(*args), reply_handle(message), &app.handle, std::move(texts),
                               &memory_reply_files()});
  release_later(std::move(body), moved);
}

// Messages arrive in the order the page sent them, and each call is dispatched as it arrives.
gboolean message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  App& app = *static_cast<App*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == wire::kCallMessage) {
    serve_call(app, view, message);
  } else if (name == wire::kDocumentMessage || name == wire::kGoneMessage) {
    // Only the main view's pages may call; another view's documents are not noted.
    if (view == app.view) note_document(app.documents, name, webkit_user_message_get_parameters(message));
  } else {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

const ReplyFiles& memory_reply_files() { return kReplyFiles; }

bool note_document(Documents& documents, std::string_view name, GVariant* parameters) {
  if (name == wire::kDocumentMessage) {
    const auto shown = wire::decode_document_shown(parameters);
    if (shown) documents.shown(DocumentId{shown->process, shown->serial}, shown->frame, shown->main_frame);
    return shown.has_value();
  }
  if (name == wire::kGoneMessage) {
    const auto gone = wire::decode_document_gone(parameters);
    if (gone) documents.gone(DocumentId{gone->process, gone->serial}, gone->frame);
    return gone.has_value();
  }
  return false;
}

void connect_message_transport(App& app, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(message_received), &app);
}

}  // namespace sarvex::webhost
