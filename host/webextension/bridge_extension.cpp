// The bridge's half in the web process. When a document's window object is created, before any
// script of the page runs, it notes who that document is (its frame, whether that is the main
// frame, its origin read in a script world of the extension's own, which no page script reaches)
// and tells the host. The page's world gets only the API object, window.__SARVEX__, whose invoke is
// a native function: it hands the call to the extension's world to be encoded, adds the document's
// identity and the per-run key, which never enters any page's world, and sends it to the host. A
// frame that navigates, or a page that redefines self.origin, does not change who its calls are
// from.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "text/large_buffer.h"
#include "webhost/logic/shared_payload.h"
#include "webhost/logic/wire.h"

namespace {

namespace wire = sarvex::webhost::wire;

// What one document is, as the host knows it.
struct Document {
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;
  bool main_frame = false;
  std::string origin;
};

// The bridge of one window object. A frame's first window (about:blank) is kept by the next
// document when that one is of the same origin: the window's bridge then calls as that document.
struct WindowBridge {
  std::uint64_t id = 0;
  GWeakRef page;               // held weakly: the page may go first
  Document document;           // the document the window holds now
  JSCWeakValue* helpers;       // the world script's helpers, kept alive by the window's hidden global
  ~WindowBridge();
};

// The extension's whole state.
struct Extension {
  // Names this process for the host: frame ids and serials are only unique within one process,
  // and a page may move to a new process when it navigates.
  std::string process;
  std::string key;           // the per-run bridge key
  std::string world_script;  // webhost/logic/bridge_script.h
  std::string page_script;
  WebKitScriptWorld* world = nullptr;  // the extension's own
  std::uint64_t serial = 0;            // of the last document
  std::uint64_t last_window = 0;
  std::map<std::uint64_t, std::weak_ptr<WindowBridge>> windows;  // by id
};

Extension& extension() {
  static Extension state;
  return state;
}

// The name, in the extension's world, of the window's bridge id.
constexpr const char* kWindowId = "sarvexWindow";
constexpr const char* kHelpers = "sarvexHelpers";

WindowBridge::~WindowBridge() {
  extension().windows.erase(id);
  g_weak_ref_clear(&page);
  g_object_unref(helpers);
}

using Bridge = std::shared_ptr<WindowBridge>;

std::string random_name() {
  unsigned char raw[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof raw) {
    const ssize_t got = getrandom(raw + filled, sizeof raw - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : raw) name += {kHex[byte >> 4], kHex[byte & 15]};
  // Without randomness the start time in microseconds still tells processes apart (their process
  // ids do not: inside the sandbox every web process has the same one).
  if (filled < sizeof raw) name += "-" + std::to_string(g_get_real_time());
  return name;
}

// --- bytes ------------------------------------------------------------------------------------

// Reads `size` bytes at the start of `fd` into `out`.
bool read_all(int fd, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A new Uint8Array, on large pages when it is large: the engine leaves a new array's pages
// untouched, and on these systems faulting in 64 MiB of 4 KiB pages took longer than filling them.
JSCValue* new_byte_array(JSCContext* context, std::size_t size) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  sarvex::text::advise_large_pages(jsc_value_typed_array_get_data(array, &length), size);
  return array;
}

// The bytes of a Uint8Array or an ArrayBuffer; nothing for any other value.
std::string_view bytes_of(JSCValue* value) {
  gsize size = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    data = jsc_value_typed_array_get_data(value, &length);
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
  }
  return {static_cast<const char*>(data), data ? size : 0};
}

// A reply's body, where it lies: inside the message, or in its one sealed memory file.
class ReplyBody {
 public:
  ReplyBody(WebKitUserMessage* reply, GVariant* inline_body) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (fds && g_unix_fd_list_get_length(fds) == 1) {
      fd_ = g_unix_fd_list_get(fds, 0, nullptr);
      struct stat status {};
      if (fd_ >= 0 && fstat(fd_, &status) == 0) size_ = static_cast<std::size_t>(status.st_size);
      else valid_ = false;
    } else {
      gsize size = 0;
      inline_ = static_cast<const char*>(g_variant_get_fixed_array(inline_body, &size, 1));
      size_ = size;
    }
  }
  ~ReplyBody() {
    if (fd_ >= 0) close(fd_);
  }
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  bool valid() const { return valid_; }
  std::size_t size() const { return size_; }
  bool copy_to(char* out) const {
    if (fd_ < 0) {
      if (size_ > 0) std::memcpy(out, inline_, size_);
      return true;
    }
    return read_all(fd_, out, size_);
  }

 private:
  int fd_ = -1;
  const char* inline_ = nullptr;
  std::size_t size_ = 0;
  bool valid_ = true;
};

// --- one call ---------------------------------------------------------------------------------

// A call of the page waiting for its reply: the page's promise, settled by its own functions.
struct PendingCall {
  Bridge bridge;
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  ~PendingCall() {
    if (resolve) g_object_unref(resolve);
    if (reject) g_object_unref(reject);
  }
};

void settle(JSCValue* function, JSCValue* value) {
  if (JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE)) g_object_unref(result);
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void settle_with_text(JSCValue* function, const std::string& text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(function), text.c_str());
  settle(function, value);
  g_object_unref(value);
}

void failed(PendingCall& call, const std::string& why) {
  settle_with_text(call.reject, "the command bridge did not answer: " + why);
}

JSCValue* helpers_of(const WindowBridge& bridge) { return jsc_weak_value_get_value(bridge.helpers); }

// A text reply: decoded by the extension's world into a string, which the page can take.
void settle_text(PendingCall& call, const ReplyBody& body) {
  JSCValue* helpers = helpers_of(*call.bridge);
  if (!helpers) return failed(call, "no bridge in this document");
  JSCValue* bytes = new_byte_array(jsc_value_get_context(helpers), body.size());
  gsize length = 0;
  if (!body.copy_to(static_cast<char*>(jsc_value_typed_array_get_data(bytes, &length)))) {
    failed(call, "cannot read the reply");
  } else if (JSCValue* result = jsc_value_object_invoke_method(helpers, "text", JSC_TYPE_VALUE, bytes, G_TYPE_NONE)) {
    JSCValue* ok = jsc_value_object_get_property_at_index(result, 0);
    JSCValue* value = jsc_value_object_get_property_at_index(result, 1);
    if (jsc_value_to_boolean(ok)) {
      settle(call.resolve, value);
    } else {
      char* why = jsc_value_to_string(value);
      failed(call, why);
      g_free(why);
    }
    g_object_unref(value);
    g_object_unref(ok);
    g_object_unref(result);
  }
  g_object_unref(bytes);
  g_object_unref(helpers);
}

// A JSON reply: parsed by the engine itself into a value of the page's world.
void settle_json(PendingCall& call, const ReplyBody& body, bool ok) {
  std::string text(body.size(), '\0');
  if (!body.copy_to(text.data())) return failed(call, "cannot read the reply");
  JSCContext* page = jsc_value_get_context(call.resolve);
  JSCValue* value = jsc_value_new_from_json(page, text.c_str());
  JSCException* exception = jsc_context_get_exception(page);
  if (!value || exception) {
    failed(call, exception ? jsc_exception_get_message(exception) : "invalid reply");
    jsc_context_clear_exception(page);
  } else {
    settle(ok ? call.resolve : call.reject, value);
  }
  if (value) g_object_unref(value);
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kReplyType))) {
    failed(*call, "no reply");  // dropped, or the view is gone
  } else {
    guint8 kind = 0;
    GVariant* inline_body = nullptr;
    g_variant_get(parameters, "(y@ay)", &kind, &inline_body);
    const ReplyBody body(reply, inline_body);
    if (!body.valid()) {
      failed(*call, "cannot read the reply");
    } else if (kind == static_cast<guint8>(wire::ReplyKind::text)) {
      settle_text(*call, body);
    } else {
      settle_json(*call, body, kind == static_cast<guint8>(wire::ReplyKind::ok));
    }
    g_variant_unref(inline_body);
  }
  if (reply) g_object_unref(reply);
}

// Sends the call that the world script prepared: (name's UTF-8, payload kind, payload, length).
void send(std::unique_ptr<PendingCall> call, JSCValue* prepared) {
  JSCValue* name_value = jsc_value_object_get_property_at_index(prepared, 1);
  JSCValue* kind_value = jsc_value_object_get_property_at_index(prepared, 2);
  JSCValue* payload_value = jsc_value_object_get_property_at_index(prepared, 3);
  JSCValue* length_value = jsc_value_object_get_property_at_index(prepared, 4);
  const std::string_view command = bytes_of(name_value);
  const auto kind = static_cast<guint8>(jsc_value_to_int32(kind_value));
  const double length = jsc_value_to_double(length_value);
  std::string_view payload = bytes_of(payload_value);
  if (length >= 0 && length < static_cast<double>(payload.size())) payload = payload.substr(0, static_cast<std::size_t>(length));

  WebKitWebPage* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&call->bridge->page));
  GUnixFDList* fds = nullptr;
  std::string_view inline_payload = payload;
  std::string failure = page ? "" : "no bridge in this document";
  if (page && payload.size() > wire::kInlineLimit) {
    if (auto fd = sarvex::webhost::seal_payload(payload)) {
      fds = g_unix_fd_list_new_from_array(&*fd, 1);  // takes the descriptor
      inline_payload = {};
    } else {
      failure = fd.error();
    }
  }
  if (!failure.empty()) {
    settle_with_text(call->reject, "cannot pass the call to the host: " + failure);
  } else {
    const Extension& state = extension();
    const Document& document = call->bridge->document;
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_payload.data(), inline_payload.size(), 1);
    GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, command.data(), command.size(), 1);
    GVariant* parameters =
        g_variant_new("(sttbss@ayy@ay)", state.process.c_str(), document.serial, document.frame, document.main_frame,
                      document.origin.c_str(), state.key.c_str(), name, kind, bytes);
    WebKitUserMessage* message = fds ? webkit_user_message_new_with_fd_list(wire::kCallMessage, parameters, fds)
                                     : webkit_user_message_new(wire::kCallMessage, parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, replied, call.release());
  }
  if (fds) g_object_unref(fds);
  if (page) g_object_unref(page);
  for (JSCValue* value : {name_value, kind_value, payload_value, length_value}) g_object_unref(value);
}

// Hands the page's command and arguments to the world script, then sends the call or settles it.
void start(std::unique_ptr<PendingCall> call, JSCValue* cmd, JSCValue* args) {
  JSCValue* helpers = helpers_of(*call->bridge);
  if (!helpers) return failed(*call, "no bridge in this document");
  JSCContext* world = jsc_value_get_context(helpers);
  JSCValue* prepared =
      jsc_value_object_invoke_method(helpers, "prepare", JSC_TYPE_VALUE, cmd, JSC_TYPE_VALUE, args, G_TYPE_NONE);
  jsc_context_clear_exception(world);
  JSCValue* status = prepared ? jsc_value_object_get_property_at_index(prepared, 0) : nullptr;
  const int outcome = status ? jsc_value_to_int32(status) : -1;
  if (outcome == 0) {
    send(std::move(call), prepared);
  } else if (outcome > 0) {
    JSCValue* text = jsc_value_object_get_property_at_index(prepared, 1);
    settle(call->reject, text);
    g_object_unref(text);
  } else {
    failed(*call, "the call could not be prepared");
  }
  if (status) g_object_unref(status);
  if (prepared) g_object_unref(prepared);
  g_object_unref(helpers);
}

void take_settlers(JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  call->resolve = JSC_VALUE(g_object_ref(resolve));
  call->reject = JSC_VALUE(g_object_ref(reject));
}

// --- the page's native functions ----------------------------------------------------------------

Bridge& bridge_of(gpointer data) { return *static_cast<Bridge*>(data); }
// Called as the engine collects a function: the bridge is let go once the collection is over, since
// letting it go touches the engine's heap (its weak reference to the helpers).
void drop_bridge(gpointer data) {
  g_idle_add_once([](gpointer bridge) { delete static_cast<Bridge*>(bridge); }, data);
}

JSCValue* argument(GPtrArray* args, guint index, JSCContext* context) {
  return index < args->len ? JSC_VALUE(g_object_ref(args->pdata[index])) : jsc_value_new_undefined(context);
}

// window.__SARVEX__.core.invoke(cmd, args): a promise of the page's world.
JSCValue* page_invoke(GPtrArray* args, gpointer data) {
  JSCContext* page = jsc_context_get_current();
  auto call = std::make_unique<PendingCall>();
  call->bridge = bridge_of(data);
  JSCValue* promise = jsc_value_new_promise(page, take_settlers, call.get());
  JSCValue* cmd = argument(args, 0, page);
  JSCValue* payload = argument(args, 1, page);
  start(std::move(call), cmd, payload);
  g_object_unref(payload);
  g_object_unref(cmd);
  return promise;
}

// freeze(object) for the page script's modules: the engine's own, from the extension's world.
JSCValue* page_freeze(GPtrArray* args, gpointer data) {
  JSCContext* page = jsc_context_get_current();
  JSCValue* object = argument(args, 0, page);
  if (JSCValue* helpers = helpers_of(*bridge_of(data))) {
    if (JSCValue* done = jsc_value_object_invoke_method(helpers, "freeze", JSC_TYPE_VALUE, object, G_TYPE_NONE)) {
      g_object_unref(done);
    }
    jsc_context_clear_exception(jsc_value_get_context(helpers));
    g_object_unref(helpers);
  }
  return object;
}

JSCValue* world_new_bytes(GPtrArray* args, gpointer) {
  if (args->len != 1 || !jsc_value_is_number(JSC_VALUE(args->pdata[0]))) return nullptr;
  auto* size_value = JSC_VALUE(args->pdata[0]);
  const double size = jsc_value_to_double(size_value);
  if (size < 0 || size > static_cast<double>(std::uint32_t{1} << 31)) return nullptr;
  return new_byte_array(jsc_value_get_context(size_value), static_cast<std::size_t>(size));
}

// --- documents --------------------------------------------------------------------------------

JSCValue* function_of(JSCContext* context, const char* name, GCallback body, gpointer data, GDestroyNotify drop) {
  return jsc_value_new_function_variadic(context, name, body, data, drop, JSC_TYPE_VALUE);
}

JSCValue* call_with(JSCValue* function, JSCValue* first, JSCValue* second = nullptr) {
  return second ? jsc_value_function_call(function, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE)
                : jsc_value_function_call(function, JSC_TYPE_VALUE, first, G_TYPE_NONE);
}

// The document's origin, read in the extension's world: no script of the page can change what it
// sees there.
std::string origin_in(JSCContext* world) {
  JSCValue* value = jsc_context_evaluate(world, "self.origin", -1);
  std::string origin = "null";
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    origin = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  jsc_context_clear_exception(world);
  return origin;
}

// The bridge this window object already has, if an earlier document set it up.
Bridge existing_bridge(JSCContext* world) {
  JSCValue* id = jsc_context_get_value(world, kWindowId);
  Bridge bridge;
  if (id && jsc_value_is_number(id)) {
    const auto found = extension().windows.find(static_cast<std::uint64_t>(jsc_value_to_double(id)));
    if (found != extension().windows.end()) bridge = found->second.lock();
  }
  if (id) g_object_unref(id);
  return bridge;
}

// The world script's helpers, kept on the window's global in the extension's world.
JSCValue* make_helpers(JSCContext* world) {
  const std::string& script = extension().world_script;
  JSCValue* factory = jsc_context_evaluate(world, script.c_str(), static_cast<gssize>(script.size()));
  JSCValue* new_bytes = function_of(world, nullptr, G_CALLBACK(world_new_bytes), nullptr, nullptr);
  JSCValue* helpers = factory && jsc_value_is_function(factory) ? call_with(factory, new_bytes) : nullptr;
  jsc_context_clear_exception(world);
  g_object_unref(new_bytes);
  if (factory) g_object_unref(factory);
  if (helpers && !jsc_value_is_object(helpers)) g_clear_object(&helpers);
  if (helpers) jsc_context_set_value(world, kHelpers, helpers);
  return helpers;
}

// Defines window.__SARVEX__ in the page's world, non-writable and non-configurable. The page
// script is a function of the two native functions and takes nothing of the page.
void define_api(WebKitFrame* frame, const Bridge& bridge) {
  const std::string& script = extension().page_script;
  if (script.empty()) return;
  JSCContext* page = webkit_frame_get_js_context(frame);
  JSCValue* factory = jsc_context_evaluate(page, script.c_str(), static_cast<gssize>(script.size()));
  JSCValue* invoke = function_of(page, "invoke", G_CALLBACK(page_invoke), new Bridge(bridge), drop_bridge);
  JSCValue* freeze = function_of(page, "freeze", G_CALLBACK(page_freeze), new Bridge(bridge), drop_bridge);
  JSCValue* api = factory && jsc_value_is_function(factory) ? call_with(factory, invoke, freeze) : nullptr;
  if (api && jsc_value_is_object(api)) {
    JSCValue* global = jsc_context_get_global_object(page);
    jsc_value_object_define_property_data(global, "__SARVEX__", static_cast<JSCValuePropertyFlags>(0), api);
    g_object_unref(global);
  }
  // A page that defined the name first (a parent of the same origin, on a frame's first window)
  // keeps its own: it can only mislead itself.
  jsc_context_clear_exception(page);
  for (JSCValue* value : {api, freeze, invoke, factory}) {
    if (value) g_object_unref(value);
  }
  g_object_unref(page);
}

void set_up_window(WebKitWebPage* page, WebKitFrame* frame, JSCContext* world, const Document& document) {
  Extension& state = extension();
  JSCValue* helpers = make_helpers(world);
  if (!helpers) return;
  auto bridge = std::make_shared<WindowBridge>();
  bridge->id = ++state.last_window;
  g_weak_ref_init(&bridge->page, page);
  bridge->document = document;
  bridge->helpers = jsc_weak_value_new(helpers);
  g_object_unref(helpers);
  state.windows[bridge->id] = bridge;
  JSCValue* id = jsc_value_new_number(world, static_cast<double>(bridge->id));
  jsc_context_set_value(world, kWindowId, id);
  g_object_unref(id);
  define_api(frame, bridge);
}

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  Extension& state = extension();
  JSCContext* world = webkit_frame_get_js_context_for_script_world(frame, state.world);
  const Document document{++state.serial, webkit_frame_get_id(frame), webkit_frame_is_main_frame(frame) != FALSE,
                          origin_in(world)};
  GVariant* parameters = g_variant_new(wire::kDocumentType, state.process.c_str(), document.serial, document.frame,
                                       document.main_frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kDocumentMessage, parameters), nullptr,
                                       nullptr, nullptr);
  if (const Bridge bridge = existing_bridge(world)) {
    bridge->document = document;
    g_weak_ref_set(&bridge->page, page);
  } else {
    set_up_window(page, frame, world, document);
  }
  g_object_unref(world);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* data) {
  auto* init = const_cast<GVariant*>(data);
  // Without its data the extension sets nothing up: the pages get no bridge.
  if (!init || !g_variant_is_of_type(init, G_VARIANT_TYPE(wire::kInitType))) return;
  Extension& state = extension();
  const char* key = nullptr;
  const char* world_script = nullptr;
  const char* page_script = nullptr;
  g_variant_get(init, "(&s&s&s)", &key, &world_script, &page_script);
  state.process = random_name();
  state.key = key;
  state.world_script = world_script;
  state.page_script = page_script;
  state.world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
