// The bridge's half in the web process. When a document's window object is created, before any
// script of the page runs, it notes who that document is (its frame, whether that is the main
// frame, its origin read in a script world of the extension's own, which no page script reaches)
// and tells the host. The page's world gets only the API object, window.__SARVEX__, whose invoke is
// a native function: it hands the call to the extension's world to be encoded, adds the document's
// identity and the per-run key, which never enters any page's world, and sends it to the host. A
// frame that navigates, or a page that redefines self.origin, does not change who its calls are
// from. When a document is hidden for good (its frame removed, or about to show another document),
// the extension tells the host, which then refuses what that document still sends.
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
#include <utility>
#include <vector>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "text/large_buffer.h"
#include "text/utf.h"
#include "webhost/glib_ptr.h"
#include "wire/shared_payload.h"
#include "wire/wire.h"

namespace {

namespace wire = sarvex::wire;
using sarvex::webhost::adopt;
using sarvex::webhost::GChars;
using sarvex::webhost::GObjectPtr;
using sarvex::webhost::GVariantPtr;
using sarvex::webhost::retain;
using Value = GObjectPtr<JSCValue>;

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
  GObjectPtr<JSCWeakValue> helpers;  // the world script's helpers, kept alive by the window's hidden global
  ~WindowBridge();
};

// The extension's whole state.
struct Extension {
  WebKitWebExtension* web_extension = nullptr;
  // Names this process for the host: frame ids and serials are only unique within one process,
  // and a page may move to a new process when it navigates.
  std::string process;
  std::string key;           // the per-run bridge key
  std::string world_script;  // webhost/logic/bridge_script.h
  std::string page_script;
  GObjectPtr<WebKitScriptWorld> world;  // the extension's own
  std::uint64_t serial = 0;            // of the last document
  std::uint64_t last_window = 0;
  std::map<std::uint64_t, std::weak_ptr<WindowBridge>> windows;  // by id
  std::map<guint64, std::string> page_origins;  // the origin of each page's main document, by page id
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

// A new Uint8Array, on large pages when it is large: the engine leaves a new array's pages
// untouched, and on these systems faulting in 64 MiB of 4 KiB pages took longer than filling them.
Value new_byte_array(JSCContext* context, std::size_t size) {
  Value array = adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  gsize length = 0;
  sarvex::text::advise_large_pages(jsc_value_typed_array_get_data(array.get(), &length), size);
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

// A reply's body, where it lies: inside the message, or in its one sealed memory file.
class ReplyBody {
 public:
  ReplyBody(WebKitUserMessage* reply, GVariant* inline_body) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (fds && g_unix_fd_list_get_length(fds) == 1) {
      fd_.reset(g_unix_fd_list_get(fds, 0, nullptr));
      struct stat status {};
      if (fd_ && fstat(fd_.get(), &status) == 0) size_ = static_cast<std::size_t>(status.st_size);
      else valid_ = false;
    } else {
      gsize size = 0;
      inline_ = static_cast<const char*>(g_variant_get_fixed_array(inline_body, &size, 1));
      size_ = size;
    }
  }

  bool valid() const { return valid_; }
  std::size_t size() const { return size_; }

  // Copies the body into `out`, which has room for size() bytes. A large body is read straight
  // from the file into the array the page's string is decoded from: the engine cannot take memory
  // it did not allocate as an array of its heap.
  bool copy_to(char* out) const {
    if (fd_) return read_all(fd_.get(), out, size_);
    if (size_ > 0) std::memcpy(out, inline_, size_);
    return true;
  }

 private:
  wire::UniqueFd fd_;
  const char* inline_ = nullptr;
  std::size_t size_ = 0;
  bool valid_ = true;
};

// --- one call ---------------------------------------------------------------------------------

// A call of the page waiting for its reply: the page's promise, settled by its own functions.
struct PendingCall {
  Bridge bridge;
  Value resolve;
  Value reject;
};

void settle(JSCValue* function, JSCValue* value) {
  const Value result = adopt(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void settle_with_text(JSCValue* function, const std::string& text) {
  const Value value = adopt(jsc_value_new_string(jsc_value_get_context(function), text.c_str()));
  settle(function, value.get());
}

void failed(PendingCall& call, const std::string& why) {
  settle_with_text(call.reject.get(), "the command bridge did not answer: " + why);
}

Value helpers_of(const WindowBridge& bridge) { return adopt(jsc_weak_value_get_value(bridge.helpers.get())); }

Value item(JSCValue* array, guint index) { return adopt(jsc_value_object_get_property_at_index(array, index)); }

// A text reply: decoded by the extension's world into a string, which the page can take.
void settle_text(PendingCall& call, const ReplyBody& body) {
  const Value helpers = helpers_of(*call.bridge);
  if (!helpers) return failed(call, "no bridge in this document");
  const Value bytes = new_byte_array(jsc_value_get_context(helpers.get()), body.size());
  gsize length = 0;
  char* data = static_cast<char*>(jsc_value_typed_array_get_data(bytes.get(), &length));
  if (!body.copy_to(data)) return failed(call, "cannot read the reply");
  const Value ascii =
      adopt(jsc_value_new_boolean(jsc_value_get_context(helpers.get()), sarvex::text::is_ascii({data, body.size()})));
  const Value result = adopt(jsc_value_object_invoke_method(helpers.get(), "text", JSC_TYPE_VALUE, bytes.get(),
                                                            JSC_TYPE_VALUE, ascii.get(), G_TYPE_NONE));
  if (!result) return;
  const Value ok = item(result.get(), 0);
  const Value value = item(result.get(), 1);
  if (jsc_value_to_boolean(ok.get())) {
    settle(call.resolve.get(), value.get());
  } else {
    const GChars why(jsc_value_to_string(value.get()));
    failed(call, why.get());
  }
}

// A JSON reply: parsed by the engine itself into a value of the page's world.
void settle_json(PendingCall& call, const ReplyBody& body, bool ok) {
  std::string text(body.size(), '\0');  // the engine takes a NUL-terminated text
  if (!body.copy_to(text.data())) return failed(call, "cannot read the reply");
  JSCContext* page = jsc_value_get_context(call.resolve.get());
  const Value value = adopt(jsc_value_new_from_json(page, text.c_str()));
  JSCException* exception = jsc_context_get_exception(page);
  if (!value || exception) {
    failed(call, exception ? jsc_exception_get_message(exception) : "invalid reply");
    jsc_context_clear_exception(page);
  } else {
    settle(ok ? call.resolve.get() : call.reject.get(), value.get());
  }
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  const auto reply = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kReplyType))) {
    return failed(*call, "no reply");  // dropped, or the view is gone
  }
  guint8 kind = 0;
  GVariant* inline_body = nullptr;
  g_variant_get(parameters, "(y@ay)", &kind, &inline_body);
  const GVariantPtr inline_owner(inline_body);
  const ReplyBody body(reply.get(), inline_body);
  if (!body.valid()) {
    failed(*call, "cannot read the reply");
  } else if (kind == static_cast<guint8>(wire::ReplyKind::text)) {
    settle_text(*call, body);
  } else {
    settle_json(*call, body, kind == static_cast<guint8>(wire::ReplyKind::ok));
  }
}

GVariant* byte_array(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// The parts of a call's payload as the world script made them ([bytes, length, ...]), each cut to
// its length.
std::vector<std::string_view> parts_of(JSCValue* parts) {
  std::vector<std::string_view> views;
  const Value count_value = adopt(jsc_value_object_get_property(parts, "length"));
  const auto count = static_cast<guint>(jsc_value_to_double(count_value.get()));
  for (guint i = 0; i + 1 < count; i += 2) {
    const Value bytes_value = item(parts, i);
    const Value length_value = item(parts, i + 1);
    std::string_view bytes = bytes_of(bytes_value.get());  // kept alive by `parts`
    const double length = jsc_value_to_double(length_value.get());
    if (length >= 0 && length < static_cast<double>(bytes.size())) bytes = bytes.substr(0, static_cast<std::size_t>(length));
    views.push_back(bytes);
  }
  return views;
}

// Sends the call that the world script prepared: (name's UTF-8, payload kind, payload's parts).
void send(std::unique_ptr<PendingCall> call, JSCValue* prepared) {
  const Value name_value = item(prepared, 1);
  const Value kind_value = item(prepared, 2);
  const Value parts_value = item(prepared, 3);
  const std::string_view command = bytes_of(name_value.get());
  const auto kind = static_cast<guint8>(jsc_value_to_int32(kind_value.get()));
  const std::vector<std::string_view> parts = parts_of(parts_value.get());
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();

  const auto page = adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&call->bridge->page)));
  if (!page) return settle_with_text(call->reject.get(), "cannot pass the call to the host: no bridge in this document");
  GObjectPtr<GUnixFDList> fds;
  std::string inline_payload;
  if (size > wire::kInlineLimit) {
    auto fd = wire::seal_payload(parts);
    if (!fd) return settle_with_text(call->reject.get(), "cannot pass the call to the host: " + fd.error());
    const int taken = fd->release();  // the list closes it
    fds = adopt(g_unix_fd_list_new_from_array(&taken, 1));
  } else {
    for (std::string_view part : parts) inline_payload.append(part);
  }
  const Extension& state = extension();
  const Document& document = call->bridge->document;
  GVariant* parameters = g_variant_new("(sttss@ayy@ay)", state.process.c_str(), document.serial, document.frame,
                                       document.origin.c_str(), state.key.c_str(), byte_array(command), kind,
                                       byte_array(inline_payload));
  WebKitUserMessage* message = fds ? webkit_user_message_new_with_fd_list(wire::kCallMessage, parameters, fds.get())
                                   : webkit_user_message_new(wire::kCallMessage, parameters);
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, replied, call.release());
}

// Hands the page's command and arguments to the world script, then sends the call or settles it.
void start(std::unique_ptr<PendingCall> call, JSCValue* cmd, JSCValue* args) {
  const Value helpers = helpers_of(*call->bridge);
  if (!helpers) return failed(*call, "no bridge in this document");
  JSCContext* world = jsc_value_get_context(helpers.get());
  const Value prepared = adopt(
      jsc_value_object_invoke_method(helpers.get(), "prepare", JSC_TYPE_VALUE, cmd, JSC_TYPE_VALUE, args, G_TYPE_NONE));
  jsc_context_clear_exception(world);
  const Value status = prepared ? item(prepared.get(), 0) : Value();
  const int outcome = status ? jsc_value_to_int32(status.get()) : -1;
  if (outcome == 0) {
    send(std::move(call), prepared.get());
  } else if (outcome > 0) {
    settle(call->reject.get(), item(prepared.get(), 1).get());
  } else {
    failed(*call, "the call could not be prepared");
  }
}

void take_settlers(JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  call->resolve = retain(resolve);
  call->reject = retain(reject);
}

// --- the page's native functions ----------------------------------------------------------------

Bridge& bridge_of(gpointer data) { return *static_cast<Bridge*>(data); }
// Called as the engine collects a function: the bridge is let go once the collection is over, since
// letting it go touches the engine's heap (its weak reference to the helpers).
void drop_bridge(gpointer data) {
  g_idle_add_once([](gpointer bridge) { delete static_cast<Bridge*>(bridge); }, data);
}

Value argument(GPtrArray* args, guint index, JSCContext* context) {
  return index < args->len ? retain(JSC_VALUE(args->pdata[index])) : adopt(jsc_value_new_undefined(context));
}

// window.__SARVEX__.core.invoke(cmd, args): a promise of the page's world.
JSCValue* page_invoke(GPtrArray* args, gpointer data) {
  JSCContext* page = jsc_context_get_current();
  auto call = std::make_unique<PendingCall>();
  call->bridge = bridge_of(data);
  JSCValue* promise = jsc_value_new_promise(page, take_settlers, call.get());
  start(std::move(call), argument(args, 0, page).get(), argument(args, 1, page).get());
  return promise;
}

// freeze(object) for the page script's modules: the engine's own, from the extension's world.
JSCValue* page_freeze(GPtrArray* args, gpointer data) {
  JSCContext* page = jsc_context_get_current();
  Value object = argument(args, 0, page);
  if (const Value helpers = helpers_of(*bridge_of(data))) {
    const Value done =
        adopt(jsc_value_object_invoke_method(helpers.get(), "freeze", JSC_TYPE_VALUE, object.get(), G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(helpers.get()));
  }
  return object.release();
}

JSCValue* world_new_bytes(GPtrArray* args, gpointer) {
  if (args->len != 1 || !jsc_value_is_number(JSC_VALUE(args->pdata[0]))) return nullptr;
  auto* size_value = JSC_VALUE(args->pdata[0]);
  const double size = jsc_value_to_double(size_value);
  if (size < 0 || size > static_cast<double>(std::uint32_t{1} << 31)) return nullptr;
  return new_byte_array(jsc_value_get_context(size_value), static_cast<std::size_t>(size)).release();
}

// --- documents --------------------------------------------------------------------------------

Value function_of(JSCContext* context, const char* name, GCallback body, gpointer data, GDestroyNotify drop) {
  return adopt(jsc_value_new_function_variadic(context, name, body, data, drop, JSC_TYPE_VALUE));
}

Value call_with(JSCValue* function, JSCValue* first, JSCValue* second = nullptr) {
  return adopt(second ? jsc_value_function_call(function, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE)
                      : jsc_value_function_call(function, JSC_TYPE_VALUE, first, G_TYPE_NONE));
}

Value evaluate(JSCContext* context, const std::string& script) {
  return adopt(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
}

// The document's origin, read in the extension's world: no script of the page can change what it
// sees there.
std::string origin_in(JSCContext* world) {
  const Value value = adopt(jsc_context_evaluate(world, "self.origin", -1));
  std::string origin = "null";
  if (value && jsc_value_is_string(value.get())) origin = GChars(jsc_value_to_string(value.get())).get();
  jsc_context_clear_exception(world);
  return origin;
}

// The bridge this window object already has, if an earlier document set it up.
Bridge existing_bridge(JSCContext* world) {
  const Value id = adopt(jsc_context_get_value(world, kWindowId));
  if (!id || !jsc_value_is_number(id.get())) return {};
  const auto found = extension().windows.find(static_cast<std::uint64_t>(jsc_value_to_double(id.get())));
  return found != extension().windows.end() ? found->second.lock() : Bridge();
}

// The world script's helpers, kept on the window's global in the extension's world.
Value make_helpers(JSCContext* world) {
  const Value factory = evaluate(world, extension().world_script);
  const Value new_bytes = function_of(world, nullptr, G_CALLBACK(world_new_bytes), nullptr, nullptr);
  Value helpers = factory && jsc_value_is_function(factory.get()) ? call_with(factory.get(), new_bytes.get()) : Value();
  jsc_context_clear_exception(world);
  if (!helpers || !jsc_value_is_object(helpers.get())) return {};
  jsc_context_set_value(world, kHelpers, helpers.get());
  return helpers;
}

// Defines window.__SARVEX__ in the page's world, non-writable and non-configurable. The page
// script is a function of the two native functions and takes nothing of the page.
void define_api(WebKitFrame* frame, const Bridge& bridge) {
  const std::string& script = extension().page_script;
  if (script.empty()) return;
  const auto page = adopt(webkit_frame_get_js_context(frame));
  const Value factory = evaluate(page.get(), script);
  const Value invoke = function_of(page.get(), "invoke", G_CALLBACK(page_invoke), new Bridge(bridge), drop_bridge);
  const Value freeze = function_of(page.get(), "freeze", G_CALLBACK(page_freeze), new Bridge(bridge), drop_bridge);
  const Value api = factory && jsc_value_is_function(factory.get()) ? call_with(factory.get(), invoke.get(), freeze.get())
                                                                    : Value();
  if (api && jsc_value_is_object(api.get())) {
    const Value global = adopt(jsc_context_get_global_object(page.get()));
    jsc_value_object_define_property_data(global.get(), "__SARVEX__", static_cast<JSCValuePropertyFlags>(0), api.get());
  }
  // A page that defined the name first (a parent of the same origin, on a frame's first window)
  // keeps its own: it can only mislead itself.
  jsc_context_clear_exception(page.get());
}

void set_up_window(WebKitWebPage* page, WebKitFrame* frame, JSCContext* world, const Document& document) {
  Extension& state = extension();
  const Value helpers = make_helpers(world);
  if (!helpers) return;
  auto bridge = std::make_shared<WindowBridge>();
  bridge->id = ++state.last_window;
  g_weak_ref_init(&bridge->page, page);
  bridge->document = document;
  bridge->helpers = adopt(jsc_weak_value_new(helpers.get()));
  state.windows[bridge->id] = bridge;
  const Value id = adopt(jsc_value_new_number(world, static_cast<double>(bridge->id)));
  jsc_context_set_value(world, kWindowId, id.get());
  define_api(frame, bridge);
}

// Tells the host when the document is hidden for good. "pagehide" comes before "unload", also for
// a frame that is removed from its page (with its parent, or by its own script) while a call of its
// is being prepared; the listener is added in the extension's world, before any script of the page.
struct HiddenReport {
  guint64 page = 0;
  Document document;
};

void document_hidden(GPtrArray*, gpointer data) {
  const auto& report = *static_cast<const HiddenReport*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(extension().web_extension, report.page);
  if (!page) return;
  GVariant* parameters = g_variant_new(wire::kGoneType, extension().process.c_str(), report.document.serial,
                                       report.document.frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kGoneMessage, parameters), nullptr,
                                       nullptr, nullptr);
}

void report_when_hidden(WebKitWebPage* page, JSCContext* world, const Document& document) {
  const Value listen = evaluate(world, "(function (hidden) { self.addEventListener('pagehide', hidden); })");
  auto* report = new HiddenReport{webkit_web_page_get_id(page), document};
  const Value hidden = adopt(jsc_value_new_function_variadic(
      world, nullptr, G_CALLBACK(document_hidden), report,
      [](gpointer data) { delete static_cast<HiddenReport*>(data); }, G_TYPE_NONE));
  if (listen && jsc_value_is_function(listen.get())) call_with(listen.get(), hidden.get());
  jsc_context_clear_exception(world);
}

// --- script boxes -----------------------------------------------------------------------------

// The engine titles every script box with the address of the page shown, whichever frame asks: a
// frame of another origin would ask under the page's name. Its alert, confirm and prompt show
// nothing and answer as a box dismissed at once.
JSCValue* refused_alert(GPtrArray*, gpointer) { return jsc_value_new_undefined(jsc_context_get_current()); }
JSCValue* refused_confirm(GPtrArray*, gpointer) { return jsc_value_new_boolean(jsc_context_get_current(), FALSE); }
JSCValue* refused_prompt(GPtrArray*, gpointer) { return jsc_value_new_null(jsc_context_get_current()); }

// Whether the document is of the page's origin, noting the page's as its main frame's documents
// come.
bool of_the_page(WebKitWebPage* page, const Document& document) {
  std::map<guint64, std::string>& pages = extension().page_origins;
  if (document.main_frame) {
    pages[webkit_web_page_get_id(page)] = document.origin;
    return true;
  }
  // An opaque origin ("null") is never the same as another, even one written alike; a page whose
  // main frame this process has not seen is of no known origin.
  const auto found = pages.find(webkit_web_page_get_id(page));
  return document.origin != "null" && found != pages.end() && found->second == document.origin;
}

// Non-writable and non-configurable, on the window itself before any script of the page runs: a
// parent of the frame's origin cannot put the engine's own back, nor set them first. A frame's
// next document that keeps the window (same origin) keeps them.
void refuse_script_boxes(WebKitFrame* frame) {
  const auto page = adopt(webkit_frame_get_js_context(frame));
  const Value global = adopt(jsc_context_get_global_object(page.get()));
  const std::pair<const char*, GCallback> boxes[] = {{"alert", G_CALLBACK(refused_alert)},
                                                     {"confirm", G_CALLBACK(refused_confirm)},
                                                     {"prompt", G_CALLBACK(refused_prompt)}};
  for (const auto& [name, refusal] : boxes) {
    const Value function = function_of(page.get(), name, refusal, nullptr, nullptr);
    jsc_value_object_define_property_data(global.get(), name, static_cast<JSCValuePropertyFlags>(0), function.get());
  }
  jsc_context_clear_exception(page.get());  // a window that kept them from its first document
}

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  Extension& state = extension();
  const auto world = adopt(webkit_frame_get_js_context_for_script_world(frame, state.world.get()));
  const Document document{++state.serial, webkit_frame_get_id(frame), webkit_frame_is_main_frame(frame) != FALSE,
                          origin_in(world.get())};
  GVariant* parameters = g_variant_new(wire::kDocumentType, state.process.c_str(), document.serial, document.frame,
                                       document.main_frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kDocumentMessage, parameters), nullptr,
                                       nullptr, nullptr);
  report_when_hidden(page, world.get(), document);
  if (!of_the_page(page, document)) refuse_script_boxes(frame);
  if (const Bridge bridge = existing_bridge(world.get())) {
    bridge->document = document;
    g_weak_ref_set(&bridge->page, page);
  } else {
    set_up_window(page, frame, world.get(), document);
  }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                                const GVariant* data) {
  auto* init = const_cast<GVariant*>(data);
  // Without its data the extension sets nothing up: the pages get no bridge.
  if (!init || !g_variant_is_of_type(init, G_VARIANT_TYPE(wire::kInitType))) return;
  Extension& state = extension();
  const char* key = nullptr;
  const char* world_script = nullptr;
  const char* page_script = nullptr;
  g_variant_get(init, "(&s&s&s)", &key, &world_script, &page_script);
  state.web_extension = web_extension;
  state.process = random_name();
  state.key = key;
  state.world_script = world_script;
  state.page_script = page_script;
  state.world = adopt(webkit_script_world_new());
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
