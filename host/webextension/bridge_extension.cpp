// The bridge's half in the web process. When a document's window object is created, before any
// script of the page runs, it notes who that document is (its frame, whether that is the main
// frame, its origin then) and tells the host; it then hands the bridge script a native entry bound
// to that document. Every call made through the entry carries the document's identity, which no
// later script can change: a frame that navigates, or a page that redefines self.origin, does not
// change what its earlier functions are.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "text/large_buffer.h"
#include "webhost/logic/shared_payload.h"
#include "webhost/logic/wire.h"

namespace {

namespace wire = sarvex::webhost::wire;

// Names this process for the host: frame ids and serials are only unique within one process, and
// a page may move to a new process when it navigates.
std::string g_process;
std::uint64_t g_serial = 0;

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

// What the native entry of one document knows. The page is held weakly: it may go first.
struct Caller {
  GWeakRef page;
  std::uint64_t serial;
  std::uint64_t frame;
  bool main_frame;
  std::string origin;
};

void forget_caller(gpointer data) {
  auto* caller = static_cast<Caller*>(data);
  g_weak_ref_clear(&caller->page);
  delete caller;
}

// Settles the page's promise through the bridge script's function: the reply's kind (-1: no
// reply) and its body, a Uint8Array.
void settle(JSCValue* function, int kind, JSCValue* body) {
  JSCContext* context = jsc_value_get_context(function);
  JSCValue* args[] = {jsc_value_new_number(context, kind),
                      body ? JSC_VALUE(g_object_ref(body)) : jsc_value_new_null(context)};
  if (JSCValue* result = jsc_value_function_callv(function, 2, args)) g_object_unref(result);
  jsc_context_clear_exception(context);
  g_object_unref(args[0]);
  g_object_unref(args[1]);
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

// A new Uint8Array, on large pages when it is large: the engine leaves a new array's pages
// untouched, and on these systems faulting in 64 MiB of 4 KiB pages took longer than filling them.
JSCValue* new_byte_array(JSCContext* context, std::size_t size) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  sarvex::text::advise_large_pages(jsc_value_typed_array_get_data(array, &length), size);
  return array;
}

// The reply's body in a new Uint8Array. The engine keeps array buffers in its own guarded heap and
// will not wrap memory from elsewhere, so the bytes are read into one it allocated: from the
// sealed memory file with pread(), or copied out of the message.
JSCValue* body_array(JSCContext* context, WebKitUserMessage* reply, GVariant* inline_body) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (fds && g_unix_fd_list_get_length(fds) == 1) {
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return nullptr;
    struct stat status {};
    JSCValue* array = nullptr;
    if (fstat(fd, &status) == 0) {
      const auto size = static_cast<std::size_t>(status.st_size);
      array = new_byte_array(context, size);
      gsize length = 0;
      auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
      if (!read_all(fd, data, size)) g_clear_object(&array);
    }
    close(fd);
    return array;
  }
  gsize size = 0;
  const void* bytes = g_variant_get_fixed_array(inline_body, &size, 1);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, &length), bytes, size);
  return array;
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  auto* function = static_cast<JSCValue*>(data);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kReplyType))) {
    settle(function, -1, nullptr);  // dropped, or the view is gone
  } else {
    guint8 kind = 0;
    GVariant* inline_body = nullptr;
    g_variant_get(parameters, "(y@ay)", &kind, &inline_body);
    JSCValue* body = body_array(jsc_value_get_context(function), reply, inline_body);
    settle(function, body ? kind : -1, body);
    if (body) g_object_unref(body);
    g_variant_unref(inline_body);
  }
  if (reply) g_object_unref(reply);
  g_object_unref(function);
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

// A call: (key, command, payload kind, payload, payload length, settle). The key is the bridge
// script's own hex string; the command a Uint8Array of its name in UTF-8; the payload a typed array
// or an ArrayBuffer, of which the first `payload length` bytes are sent. Both are copied out before
// this returns, since the page may change them afterwards.
void send_call(Caller& caller, JSCValue** arg) {
  if (!jsc_value_is_string(arg[0]) || !jsc_value_is_typed_array(arg[1]) || !jsc_value_is_number(arg[2]) ||
      !jsc_value_is_number(arg[4]) || !jsc_value_is_function(arg[5])) {
    return;
  }
  WebKitWebPage* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&caller.page));
  if (!page) return;
  char* key = jsc_value_to_string(arg[0]);
  const std::string_view command = bytes_of(arg[1]);
  const auto kind = static_cast<guint8>(jsc_value_to_int32(arg[2]));
  const double length = jsc_value_to_double(arg[4]);
  std::string_view payload = bytes_of(arg[3]);
  if (length >= 0 && length < static_cast<double>(payload.size())) payload = payload.substr(0, static_cast<std::size_t>(length));

  GUnixFDList* fds = nullptr;
  std::string_view inline_payload = payload;
  std::string failure;
  if (payload.size() > wire::kInlineLimit) {
    auto fd = sarvex::webhost::seal_payload(payload);
    if (fd) {
      fds = g_unix_fd_list_new_from_array(&*fd, 1);  // takes the descriptor
      inline_payload = {};
    } else {
      failure = fd.error();
    }
  }
  if (!failure.empty()) {
    // The reason is a system error's text, which needs no JSON escaping.
    const std::string reply = "\"cannot pass the call to the host: " + failure + "\"";
    JSCValue* body = jsc_value_new_typed_array(jsc_value_get_context(arg[5]), JSC_TYPED_ARRAY_UINT8, reply.size());
    gsize elements = 0;
    std::memcpy(jsc_value_typed_array_get_data(body, &elements), reply.data(), reply.size());
    settle(arg[5], static_cast<int>(wire::ReplyKind::err), body);
    g_object_unref(body);
  } else {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_payload.data(), inline_payload.size(), 1);
    GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, command.data(), command.size(), 1);
    GVariant* parameters = g_variant_new("(sttbss@ayy@ay)", g_process.c_str(), caller.serial, caller.frame,
                                         caller.main_frame, caller.origin.c_str(), key, name, kind, bytes);
    WebKitUserMessage* message = fds ? webkit_user_message_new_with_fd_list(wire::kCallMessage, parameters, fds)
                                     : webkit_user_message_new(wire::kCallMessage, parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, replied, g_object_ref(arg[5]));
  }
  if (fds) g_object_unref(fds);
  g_free(key);
  g_object_unref(page);
}

// The native entry: a call (six arguments, see send_call), or, with one size, a new Uint8Array of
// that size for the bridge script to encode a large argument into.
JSCValue* native_entry(GPtrArray* args, gpointer data) {
  auto** arg = reinterpret_cast<JSCValue**>(args->pdata);
  if (args->len == 6) send_call(*static_cast<Caller*>(data), arg);
  if (args->len == 1 && jsc_value_is_number(arg[0])) {
    const double size = jsc_value_to_double(arg[0]);
    if (size >= 0 && size <= static_cast<double>(std::uint32_t{1} << 31)) {
      return new_byte_array(jsc_value_get_context(arg[0]), static_cast<std::size_t>(size));
    }
  }
  return nullptr;
}

std::string origin_now(JSCContext* context) {
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  std::string origin = "null";
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    origin = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return origin;
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* caller = new Caller{};
  g_weak_ref_init(&caller->page, page);
  caller->serial = ++g_serial;
  caller->frame = webkit_frame_get_id(frame);
  caller->main_frame = webkit_frame_is_main_frame(frame);
  caller->origin = origin_now(context);
  GVariant* parameters =
      g_variant_new(wire::kDocumentType, g_process.c_str(), caller->serial, caller->frame, caller->main_frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kDocumentMessage, parameters), nullptr,
                                       nullptr, nullptr);

  JSCValue* entry = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(native_entry), caller, forget_caller,
                                                    JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, wire::kNativeEntry, JSC_VALUE_PROPERTY_CONFIGURABLE, entry);
  g_object_unref(global);
  g_object_unref(entry);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_process = random_name();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
