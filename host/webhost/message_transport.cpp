#include "webhost/message_transport.h"

#include <gio/gunixfdlist.h>

#include "bridge/json.h"
#include "webhost/app.h"
#include "webhost/glib_ptr.h"
#include "webhost/heap.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/call_args.h"
#include "wire/shared_payload.h"
#include "wire/wire.h"

namespace sarvex::webhost {
namespace {

using wire::MappedPayload;
using wire::UniqueFd;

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
  const std::string_view body = reply.json;
  const auto kind = static_cast<guint8>(reply_kind(reply));
  if (body.size() > wire::kInlineLimit) {
    if (auto fd = wire::seal_payload(body)) {
      const int taken = fd->release();  // the list closes it
      const auto fds = adopt(g_unix_fd_list_new_from_array(&taken, 1));
      GVariant* empty = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
      return webkit_user_message_new_with_fd_list(wire::kReplyMessage, g_variant_new("(y@ay)", kind, empty),
                                                  fds.get());
    } else {
      // The page learns why rather than waiting for ever.
      const std::string error = json_string("cannot pass the reply to the page: " + fd.error());
      GVariant* text = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, error.data(), error.size(), 1);
      return webkit_user_message_new(wire::kReplyMessage,
                                     g_variant_new("(y@ay)", static_cast<guint8>(wire::ReplyKind::err), text));
    }
  }
  GVariant* inline_body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1);
  return webkit_user_message_new(wire::kReplyMessage, g_variant_new("(y@ay)", kind, inline_body));
}

gboolean finish_reply(gpointer data) {
  const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  webkit_user_message_send_reply(pending->message.get(), reply_message(pending->reply));
  trim_heap_later(pending->reply.json.size());
  return G_SOURCE_REMOVE;
}

ReplyHandle reply_handle(WebKitUserMessage* message) {
  return ReplyHandle([message = retain(message)](Reply reply) mutable {
    // Runs at once on the UI thread, or is queued there from a worker.
    g_main_context_invoke(nullptr, finish_reply, new PendingReply{std::move(message), std::move(reply)});
  });
}

void reply_now(WebKitUserMessage* message, Reply reply) { send_reply(reply_handle(message), std::move(reply)); }

// One call as the extension sent it.
struct CallMessage {
  DocumentId document;
  guint64 frame = 0;
  std::string origin;
  std::string key;
  std::string command;
  wire::Payload payload = wire::Payload::json;
  GVariantPtr inline_payload;
};

std::optional<CallMessage> read_call(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kCallType))) return std::nullopt;
  CallMessage call;
  const char* process = nullptr;
  const char* origin = nullptr;
  const char* key = nullptr;
  guint8 payload = 0;
  guint64 serial = 0;
  GVariant* command = nullptr;
  GVariant* inline_payload = nullptr;
  g_variant_get(parameters, "(&stt&s&s@ayy@ay)", &process, &serial, &call.frame, &origin, &key, &command, &payload,
                &inline_payload);
  call.inline_payload.reset(inline_payload);
  const GVariantPtr name(command);
  gsize name_size = 0;
  const auto* name_bytes = static_cast<const char*>(g_variant_get_fixed_array(name.get(), &name_size, 1));
  call.document = DocumentId{process, serial};
  call.origin = origin;
  call.key = key;
  call.command.assign(name_bytes ? name_bytes : "", name_size);
  call.payload = payload == 1 ? wire::Payload::bytes : wire::Payload::json;
  return call;
}

// The call's payload, where it lies: inside the message, or in its sealed memory file.
std::expected<std::string_view, std::string> payload_of(WebKitUserMessage* message, const CallMessage& call,
                                                        MappedPayload& mapped) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) == 0) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(call.inline_payload.get(), &size, 1);
    return std::string_view(static_cast<const char*>(data), size);
  }
  const UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
  if (!fd) return std::unexpected(std::string("no payload descriptor"));
  auto map = wire::map_payload(fd.get());
  if (!map) return std::unexpected(map.error());
  mapped = std::move(*map);
  return mapped.bytes();
}

// The call's arguments: bytes as they are, or JSON whose large texts follow it.
std::expected<CallArgs, std::string> args_of(std::string_view payload, wire::Payload kind) {
  if (kind == wire::Payload::bytes) return call_args_of(payload, true);
  return call_args_with_texts(payload);
}

void serve_call(App& app, WebKitWebView* view, WebKitUserMessage* message) {
  const auto call = read_call(message);
  if (!call) return;  // not a call of the bridge: no reply
  const char* shown = webkit_web_view_get_uri(view);
  const CallRequest request{
      .origin = call->origin,
      .current_document = app.documents.current(call->document, call->frame),
      .key = call->key,
      .command = call->command,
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
  MappedPayload mapped;
  const auto payload = payload_of(message, *call, mapped);
  if (!payload) {
    reply_now(message, Reply{false, json_string("cannot read the call: " + payload.error())});
    return;
  }
  auto args = args_of(*payload, call->payload);
  const std::size_t moved = payload->size();
  if (!args) {
    reply_now(message, Reply{false, json_string(args.error())});
    return;
  }
  dispatch_command(app.builder.commands,
                   CommandCall{call->command, std::move(*args), reply_handle(message), &app.handle});
  trim_heap_later(moved);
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

bool note_document(Documents& documents, std::string_view name, GVariant* parameters) {
  const bool shown = name == wire::kDocumentMessage;
  if (!shown && name != wire::kGoneMessage) return false;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(shown ? wire::kDocumentType : wire::kGoneType))) {
    return false;
  }
  const char* process = nullptr;
  guint64 serial = 0;
  guint64 frame = 0;
  gboolean main_frame = FALSE;
  if (shown) {
    g_variant_get(parameters, "(&sttb)", &process, &serial, &frame, &main_frame);
    documents.shown(DocumentId{process, serial}, frame, main_frame != FALSE);
  } else {
    g_variant_get(parameters, "(&stt)", &process, &serial, &frame);
    documents.gone(DocumentId{process, serial}, frame);
  }
  return true;
}

void connect_message_transport(App& app, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(message_received), &app);
}

}  // namespace sarvex::webhost
