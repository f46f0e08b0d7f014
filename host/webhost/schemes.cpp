// The two URI schemes of the host: app:// serves the embedded page files; ipc:// carries command
// calls from the page and their replies.
#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "bridge/json.h"
#include "webhost/access_check.h"
#include "webhost/app.h"
#include "webhost/call_order.h"
#include "webhost/ipc_request.h"
#include "webhost/route.h"

namespace sarvex::webhost {
namespace {

// --- app:// ----------------------------------------------------------------------------------

GBytes* bytes_of(std::string&& text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, std::string&& body,
            SoupMessageHeaders* headers) {
  const gint64 length = static_cast<gint64>(body.size());
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

std::optional<std::string> decompress(const assets::EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  if (file.size == 0) return out;
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return std::nullopt;
  }
  return out;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  for (const assets::EmbeddedFile& file : app.context.files) {
    if (file.path != path) continue;
    if (auto body = decompress(file)) {
      std::string type(file.mime_type);
      if (type.starts_with("text/")) type += "; charset=utf-8";
      finish(request, 200, type.c_str(), std::move(*body), nullptr);
      return;
    }
    break;
  }
  finish(request, 404, "text/plain; charset=utf-8", "404 Not Found: " + path + "\n", nullptr);
}

// --- ipc:// ----------------------------------------------------------------------------------

bool g_logged_unkeyed = false;

void drop(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// One reply travelling back to the UI thread. It holds its own reference on the request, so a
// late reply for a page or window that has gone only finishes a request nobody waits for.
struct PendingReply {
  WebKitURISchemeRequest* request;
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
  auto* pending = static_cast<PendingReply*>(data);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", pending->origin.c_str());
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", kReplyHeader.data());
  soup_message_headers_append(headers, kReplyHeader.data(), reply_kind(pending->reply));
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  finish(pending->request, pending->reply.ok ? 200 : 400, "application/json", std::move(pending->reply.json),
         headers);
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
}

ReplyHandle reply_handle(WebKitURISchemeRequest* request, const std::string& origin) {
  g_object_ref(request);
  return ReplyHandle([request, origin](Reply reply) {
    // Runs at once on the UI thread, or is queued there from a worker.
    g_main_context_invoke(nullptr, finish_reply, new PendingReply{request, origin, std::move(reply)});
  });
}

void reply_now(WebKitURISchemeRequest* request, const std::string& origin, Reply reply) {
  send_reply(reply_handle(request, origin), std::move(reply));
}

// An admitted call between its arrival and its dispatch. It holds a reference on the request, and
// the body once it has been read.
struct Incoming {
  App* app;
  WebKitURISchemeRequest* request;
  std::string origin;
  std::string key;
  bool bytes;
  std::vector<CommandGrant> grants;
  CallOrder::Ticket ticket = 0;
  GOutputStream* body = nullptr;       // the body read, or nothing
  std::optional<std::string> failure;  // the body could not be read

  ~Incoming() {
    if (body) g_object_unref(body);
    g_object_unref(request);
  }
};

std::string_view body_of(const Incoming& in) {
  if (!in.body) return {};
  auto* memory = G_MEMORY_OUTPUT_STREAM(in.body);
  const char* data = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  return std::string_view(data ? data : "", g_memory_output_stream_get_data_size(memory));
}

// Runs in arrival order. The body is parsed where it lies; only a byte payload is copied, since
// the call owns it.
void dispatch(Incoming& in) {
  if (in.failure) {
    reply_now(in.request, in.origin, Reply{false, json_string("cannot read the call: " + *in.failure)});
    return;
  }
  const std::string_view body = body_of(in);
  CallArgs args;
  if (in.bytes) {
    args = Bytes{std::string(body)};
  } else {
    auto parsed = parse_json(body.empty() ? std::string_view("{}") : body);
    if (!parsed) {
      reply_now(in.request, in.origin, Reply{false, json_string("invalid JSON arguments: " + parsed.error())});
      return;
    }
    args = std::move(*parsed);
  }
  CommandCall call{in.key, std::move(args), reply_handle(in.request, in.origin), std::move(in.grants),
                   &in.app->handle};
  route_call(in.app->builder, std::move(call));
}

// The call's turn comes once its body is here and every call its caller made before it has run.
void call_ready(std::unique_ptr<Incoming> in) {
  CallOrder& order = in->app->order;
  const std::string caller = in->origin;
  const CallOrder::Ticket ticket = in->ticket;
  order.ready(caller, ticket, [in = std::move(in)]() { dispatch(*in); });
}

// The body is read off the UI thread (GIO runs the splice of a non-pollable stream in its own
// worker), so a large argument does not stall the window.
void body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Incoming> in(static_cast<Incoming*>(data));
  GError* error = nullptr;
  if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
    in->failure = error->message;
    g_error_free(error);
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
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return CallRequest{
      .origin = header(headers, "Origin"),
      .key = header(headers, kKeyHeader),
      .method = method ? method : "",
      .command = command_key_of(webkit_uri_scheme_request_get_path(request)),
      .from_main_view = view != nullptr && view == app.view,
      .shown_url = shown ? std::optional<std::string>(shown) : std::nullopt,
  };
}

// One request of the IPC scheme: the checks of check_call (key, caller's origin, access table),
// then the body is read and the call routed to its plugin or to the program's dispatcher.
void serve_call(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  const CallRequest incoming = call_request(request, app);
  CallVerdict verdict = check_call(app.context.access, app.key, incoming);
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
  g_object_ref(request);  // released with the call's Incoming
  std::unique_ptr<Incoming> in(
      new Incoming{&app, request, *incoming.origin, *incoming.command, bytes, std::move(verdict.grants)});
  in->ticket = app.order.arrive(in->origin);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    call_ready(std::move(in));
    return;
  }
  in->body = g_memory_output_stream_new_resizable();
  GOutputStream* out = in->body;
  g_output_stream_splice_async(out, body,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, body_read, in.release());
  g_object_unref(body);
}

}  // namespace

void log_once(bool& flag, const char* message) {
  if (flag) return;
  flag = true;
  g_printerr("%s\n", message);
}

void register_schemes(App& app) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
  const std::string app_scheme(kAppScheme);
  const std::string ipc_scheme(kIpcScheme);
  webkit_web_context_register_uri_scheme(app.web_context, app_scheme.c_str(), serve_asset, &app, nullptr);
  // https pages must not frame the local origin.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, app_scheme.c_str());
  webkit_web_context_register_uri_scheme(app.web_context, ipc_scheme.c_str(), serve_call, &app, nullptr);
  // Secure, so that https pages may call it; CORS-enabled for fetch with custom headers.
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme.c_str());
}

}  // namespace sarvex::webhost
