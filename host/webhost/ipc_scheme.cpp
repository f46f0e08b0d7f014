#include "webhost/ipc_scheme.h"

#include <libsoup/soup.h>

#include "bridge/json.h"
#include "webhost/app.h"
#include "glib/owners.h"
#include "webhost/heap.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/call_order.h"
#include "webhost/logic/ipc_request.h"
#include "webhost/logic/call_args.h"
#include "webhost/scheme_response.h"
#include "scripts/scheme_bridge.h"

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

// What the scheme keeps for the program's run: its own key, which pages can read, and the calls
// waiting for their turn. Owned by the web context's registration of the scheme.
struct IpcScheme {
  App& app;
  std::string key;
  CallOrder order;
};

// The script called with the key, which is hexadecimal: nothing in it can end the literal.
std::string scheme_page_script(std::string_view key) {
  std::string script(scripts::scheme_bridge);
  script.append("(\"").append(key).append("\");\n");
  return script;
}

bool g_logged_unkeyed = false;

// Prints one line to standard error the first time `flag` is seen unset.
void log_once(bool& flag, const char* message) {
  if (flag) return;
  flag = true;
  g_printerr("%s\n", message);
}

void drop(WebKitURISchemeRequest* request) {
  const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// One reply travelling back to the UI thread. It holds its own reference on the request, so a
// late reply for a page or window that has gone only finishes a request nobody waits for.
struct PendingReply {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  Reply reply;
};

// "ok": the body is the success value's JSON text; "text": the success value is one string, sent
// as its raw UTF-8; "err": the body is the error value's JSON text.
const char* reply_kind(const Reply& reply) {
  if (!reply.ok) return "err";
  return reply.raw_text ? "text" : "ok";
}

gboolean finish_reply(gpointer data) {
  const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  SoupHeadersPtr headers = response_headers();
  soup_message_headers_append(headers.get(), "Access-Control-Allow-Origin", pending->origin.c_str());
  soup_message_headers_append(headers.get(), "Access-Control-Expose-Headers", kReplyHeader.data());
  soup_message_headers_append(headers.get(), kReplyHeader.data(), reply_kind(pending->reply));
  soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
  const size_t reply_bytes = pending->reply.json.size();
  finish_request(pending->request.get(), pending->reply.ok ? 200 : 400, "application/json",
                 std::move(pending->reply.json), std::move(headers));
  trim_heap_later(reply_bytes);
  return G_SOURCE_REMOVE;
}

ReplyHandle reply_handle(WebKitURISchemeRequest* request, const std::string& origin) {
  return ReplyHandle([request = retain(request), origin](Reply reply) mutable {
    // Runs at once on the UI thread, or is queued there from a worker.
    g_main_context_invoke(nullptr, finish_reply, new PendingReply{std::move(request), origin, std::move(reply)});
  });
}

void reply_now(WebKitURISchemeRequest* request, const std::string& origin, Reply reply) {
  send_reply(reply_handle(request, origin), std::move(reply));
}

// An admitted call between its arrival and its dispatch. It holds a reference on the request, and
// the body once it has been read.
struct Incoming {
  IpcScheme* scheme;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  std::string key;
  bool bytes;
  CallOrder::Ticket ticket = 0;
  GObjectPtr<GOutputStream> body;      // the body read, or nothing
  std::optional<std::string> failure;  // the body could not be read
};

std::string_view body_of(const Incoming& in) {
  if (!in.body) return {};
  auto* memory = G_MEMORY_OUTPUT_STREAM(in.body.get());
  const char* data = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  return std::string_view(data ? data : "", g_memory_output_stream_get_data_size(memory));
}

// Runs in arrival order. The body is parsed where it lies; only a byte payload is copied, since
// the call owns it.
void dispatch(Incoming& in) {
  if (in.failure) {
    reply_now(in.request.get(), in.origin, Reply{false, json_string("cannot read the call: " + *in.failure)});
    return;
  }
  const std::string_view body = body_of(in);
  auto args = call_args_of(body, in.bytes);
  if (!args) {
    reply_now(in.request.get(), in.origin, Reply{false, json_string(args.error())});
    return;
  }
  CommandCall call{in.key, std::move(*args), reply_handle(in.request.get(), in.origin), &in.scheme->app.handle};
  dispatch_command(in.scheme->app.builder.commands, std::move(call));
  trim_heap_later(body.size());  // runs after the body is freed with its call
}

// The call's turn comes once its body is here and every call its caller made before it has run.
void call_ready(std::unique_ptr<Incoming> in) {
  CallOrder& order = in->scheme->order;
  const std::string caller = in->origin;
  const CallOrder::Ticket ticket = in->ticket;
  order.ready(caller, ticket, [in = std::move(in)]() { dispatch(*in); });
}

// The body is read off the UI thread (GIO runs the splice of a non-pollable stream in its own
// worker), so a large argument does not stall the window.
void body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Incoming> in(static_cast<Incoming*>(data));
  GError* failure = nullptr;
  if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &failure) < 0) {
    in->failure = GErrorPtr(failure)->message;
  }
  call_ready(std::move(in));
}

std::optional<std::string> header(SoupMessageHeaders* headers, std::string_view name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

CallRequest call_request(WebKitURISchemeRequest* request, const App& app) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  return CallRequest{
      .origin = header(headers, "Origin"),
      .key = header(headers, kKeyHeader),
      .command = command_key_of(webkit_uri_scheme_request_get_path(request)),
      .from_main_view = view != nullptr && view == app.view,
      .shown_url = shown ? std::optional<std::string>(shown) : std::nullopt,
  };
}

// One request of the IPC scheme: the checks of check_call (key, caller's origin, access table),
// then the body is read and the call dispatched.
void serve_call(WebKitURISchemeRequest* request, gpointer data) {
  IpcScheme& scheme = *static_cast<IpcScheme*>(data);
  const App& app = scheme.app;
  const CallRequest incoming = call_request(request, app);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    drop(request);
    return;
  }
  CallVerdict verdict = check_call(app.context.access, scheme.key, incoming);
  switch (verdict.kind) {
    case CallVerdict::Kind::drop:
      log_once(g_logged_unkeyed, "sarvex: dropped a request without the bridge key, an origin or a command");
      drop(request);
      return;
    case CallVerdict::Kind::refuse:
      reply_now(request, *incoming.origin, Reply{false, json_string(verdict.refusal)});
      return;
    case CallVerdict::Kind::admit:
      break;
  }

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const bool bytes = header(headers, kPayloadHeader) == "bytes";
  auto in = std::make_unique<Incoming>(
      Incoming{&scheme, retain(request), *incoming.origin, *incoming.command, bytes});
  in->ticket = scheme.order.arrive(in->origin);
  const auto body = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    call_ready(std::move(in));
    return;
  }
  in->body = adopt(g_memory_output_stream_new_resizable());
  GOutputStream* out = in->body.get();
  g_output_stream_splice_async(out, body.get(),
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, body_read, in.release());
}

}  // namespace

std::string register_ipc_scheme(App& app, std::string key) {
  std::string page_script = scheme_page_script(key);
  const std::string scheme(kIpcScheme);
  webkit_web_context_register_uri_scheme(app.web_context.get(), scheme.c_str(), serve_call,
                                         new IpcScheme{app, std::move(key), {}},
                                         [](gpointer state) { delete static_cast<IpcScheme*>(state); });
  // Secure, so that https pages may call it; CORS-enabled for fetch with custom headers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return page_script;
}

}  // namespace sarvex::webhost
