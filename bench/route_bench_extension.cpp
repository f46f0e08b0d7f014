// The page's side of route_bench (see route_bench.cpp): loaded by the engine into the web process,
// it gives the page's main world routeTrip(route, n), a promise settled once n round trips of the
// call message have come back over `route` (0: the engine's user messages, 1: the socket pair),
// with the milliseconds they took, and routeDone(text), which hands the results to the host.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "route_messages.h"

namespace {

constexpr const char* kScript = R"JS(
(async () => {
  const [calls, rounds] = routeParameters;
  let results = '';
  for (let r = 0; r < rounds; r++) {
    const awaited = [], chained = [];
    for (const route of [0, 1]) {
      const t0 = performance.now();
      for (let i = 0; i < calls; i++) await routeTrip(route, 1);
      awaited.push(performance.now() - t0);
      chained.push(await routeTrip(route, calls));
    }
    results += awaited.concat(chained).join(' ') + ';';
  }
  return results;
})().then(routeDone, e => routeDone('error: ' + e));
)JS";

// Trips under way: at most one at a time, as the page awaits each.
struct Trips {
  int route = 0;
  unsigned left = 0;
  gint64 started = 0;
  JSCValue* resolve = nullptr;
};

struct Bench {
  unsigned calls = 0;
  unsigned rounds = 0;
  WebKitWebPage* page = nullptr;
  sarvex::wire::Message call = sarvex::bench::call_message();
  std::string call_bytes;  // the call's parameters as the socket carries them
  int socket = -1;
  Trips trips;
  JSCContext* page_world = nullptr;  // the main frame's, where the page's own scripts run
  bool started = false;
};

Bench& bench() {
  static Bench state;
  return state;
}

void trip();

// One trip came back: the next one leaves, or the page's promise is settled with their time.
void arrived() {
  Trips& trips = bench().trips;
  if (--trips.left > 0) return trip();
  JSCValue* resolve = trips.resolve;
  trips.resolve = nullptr;
  const double ms_taken = static_cast<double>(g_get_monotonic_time() - trips.started) / 1e3;
  JSCValue* ms = jsc_value_new_number(jsc_value_get_context(resolve), ms_taken);
  JSCValue* result = jsc_value_function_call(resolve, JSC_TYPE_VALUE, ms, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(ms);
  g_object_unref(resolve);
}

void engine_replied(GObject* source, GAsyncResult* result, gpointer) {
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (reply) g_object_unref(reply);
  arrived();
}

gboolean socket_readable(int fd, GIOCondition, gpointer) {
  char reply[65536];
  if (recv(fd, reply, sizeof reply, 0) <= 0) return G_SOURCE_REMOVE;
  arrived();
  return G_SOURCE_CONTINUE;
}

void trip() {
  Bench& state = bench();
  if (state.trips.route == 0) {
    WebKitUserMessage* message = webkit_user_message_new(sarvex::wire::kCallMessage, state.call.parameters.get());
    webkit_web_page_send_message_to_view(state.page, message, nullptr, engine_replied, nullptr);
  } else {
    send(state.socket, state.call_bytes.data(), state.call_bytes.size(), MSG_NOSIGNAL);
  }
}

void take_resolve(JSCValue* resolve, JSCValue*, gpointer) { bench().trips.resolve = JSC_VALUE(g_object_ref(resolve)); }

JSCValue* route_trip(int route, int n, gpointer) {
  Bench& state = bench();
  JSCContext* context = jsc_context_get_current();
  JSCValue* promise = jsc_value_new_promise(context, take_resolve, nullptr);
  state.trips.route = route == 1 ? 1 : 0;
  state.trips.left = n > 0 ? static_cast<unsigned>(n) : 1;
  state.trips.started = g_get_monotonic_time();
  trip();
  return promise;
}

void route_done(char* text, gpointer) {
  GVariant* parameters = g_variant_new_string(text);
  webkit_web_page_send_message_to_view(bench().page, webkit_user_message_new(sarvex::bench::kDoneName, parameters), nullptr,
                                       nullptr, nullptr);
}

void run_script() {
  Bench& state = bench();
  JSCContext* context = state.page_world;
  if (!context) return route_done(const_cast<char*>("error: no main frame"), nullptr);
  JSCValue* trip_function = jsc_value_new_function(context, "routeTrip", G_CALLBACK(route_trip), nullptr, nullptr,
                                                   JSC_TYPE_VALUE, 2, G_TYPE_INT, G_TYPE_INT);
  JSCValue* done_function =
      jsc_value_new_function(context, "routeDone", G_CALLBACK(route_done), nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* calls = jsc_value_new_number(context, state.calls);
  JSCValue* rounds = jsc_value_new_number(context, state.rounds);
  JSCValue* items[] = {calls, rounds};
  GPtrArray* array = g_ptr_array_new();
  for (JSCValue* item : items) g_ptr_array_add(array, item);
  JSCValue* parameters = jsc_value_new_array_from_garray(context, array);
  g_ptr_array_unref(array);
  jsc_context_set_value(context, "routeTrip", trip_function);
  jsc_context_set_value(context, "routeDone", done_function);
  jsc_context_set_value(context, "routeParameters", parameters);
  JSCValue* result = jsc_context_evaluate(context, kScript, -1);
  for (JSCValue* value : {trip_function, done_function, calls, rounds, parameters, result}) g_object_unref(value);
}

void channel_received(GObject* source, GAsyncResult* result, gpointer) {
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply) : nullptr;
  if (!fds || g_unix_fd_list_get_length(fds) != 1) {
    route_done(const_cast<char*>("error: no channel from the host"), nullptr);
  } else {
    Bench& state = bench();
    state.socket = g_unix_fd_list_get(fds, 0, nullptr);
    g_unix_fd_add(state.socket, G_IO_IN, socket_readable, nullptr);
    run_script();
  }
  if (reply) g_object_unref(reply);
}

void document_loaded(WebKitWebPage* page, gpointer) {
  Bench& state = bench();
  if (state.started) return;
  state.started = true;
  state.page = page;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(sarvex::bench::kChannelName, nullptr), nullptr,
                                       channel_received, nullptr);
}

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  Bench& state = bench();
  if (!webkit_frame_is_main_frame(frame) || state.page_world) return;
  state.page_world = webkit_frame_get_js_context(frame);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(document_loaded), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  Bench& state = bench();
  auto* parameters = const_cast<GVariant*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  g_variant_get(parameters, "(uu)", &state.calls, &state.rounds);
  const auto* bytes = static_cast<const char*>(g_variant_get_data(state.call.parameters.get()));
  state.call_bytes.assign(bytes, g_variant_get_size(state.call.parameters.get()));
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared), nullptr);
}
