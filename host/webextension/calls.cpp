#include "webextension/calls.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf.h"
#include "wire/messages.h"

namespace sarvex::webextension {

using glib::adopt;
using glib::GChars;
using glib::retain;

namespace {

constexpr const char* kHelpers = "sarvexHelpers";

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

// A text reply: decoded by the extension's world into a string, which the page can take. A large
// body is read straight from its file into the array the page's string is decoded from: the engine
// cannot take memory it did not allocate as an array of its heap.
void settle_text(PendingCall& call, const wire::Body& body, std::size_t size) {
  const Value helpers = helpers_of(*call.bridge);
  if (!helpers) return failed(call, "no bridge in this document");
  const Value bytes = new_byte_array(jsc_value_get_context(helpers.get()), size);
  gsize length = 0;
  char* data = static_cast<char*>(jsc_value_typed_array_get_data(bytes.get(), &length));
  if (!body.copy_to(data)) return failed(call, "cannot read the reply");
  const Value ascii = adopt(jsc_value_new_boolean(jsc_value_get_context(helpers.get()), text::is_ascii({data, size})));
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
void settle_json(PendingCall& call, const wire::Body& body, std::size_t size, bool ok) {
  std::string text(size, '\0');  // the engine takes a NUL-terminated text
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
  const auto decoded = reply ? wire::decode_reply(webkit_user_message_get_parameters(reply.get()),
                                                  webkit_user_message_get_fd_list(reply.get()))
                             : std::nullopt;
  if (!decoded) return failed(*call, "no reply");  // dropped, or the view is gone
  const std::optional<std::size_t> size = decoded->body.size();
  if (!size) {
    failed(*call, "cannot read the reply");
  } else if (decoded->kind == wire::ReplyKind::text) {
    settle_text(*call, decoded->body, *size);
  } else {
    settle_json(*call, decoded->body, *size, decoded->kind == wire::ReplyKind::ok);
  }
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

// Sends the call: its name, its payload's kind and parts, after the large texts it wrote out.
void send(std::unique_ptr<PendingCall> call, std::string_view command, wire::Payload kind,
          std::span<const std::string_view> parts, CallTexts& texts) {
  const auto page = adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&call->bridge->page)));
  if (!page) return settle_with_text(call->reject.get(), "cannot pass the call to the host: no bridge in this document");
  const Extension& state = extension();
  const Document& document = call->bridge->document;
  const auto encoded = wire::encode(wire::CallHeader{state.process, document.serial, document.frame, document.origin,
                                                     state.key, std::string(command), kind},
                                    texts.writer, parts);
  if (!encoded) return settle_with_text(call->reject.get(), "cannot pass the call to the host: " + encoded.error());
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(wire::kCallMessage, encoded->parameters.get(), encoded->fds.get());
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, replied, call.release());
}

// A call the world script prepared as (0, name's UTF-8, payload kind, payload's parts).
void send_prepared(std::unique_ptr<PendingCall> call, JSCValue* prepared, CallTexts& texts) {
  const Value name_value = item(prepared, 1);
  const Value kind_value = item(prepared, 2);
  const Value parts_value = item(prepared, 3);
  const auto kind = jsc_value_to_int32(kind_value.get()) == static_cast<int>(wire::Payload::bytes) ? wire::Payload::bytes
                                                                                                 : wire::Payload::json;
  const std::vector<std::string_view> parts = parts_of(parts_value.get());
  send(std::move(call), bytes_of(name_value.get()), kind, parts, texts);
}

// A small call, which the world script wrote into its one array: the name's and the JSON's
// lengths, then the two (bridge_world.js).
void send_small(std::unique_ptr<PendingCall> call, JSCValue* small, CallTexts& texts) {
  const std::string_view bytes = bytes_of(small);
  std::uint32_t lengths[2] = {};
  if (bytes.size() < sizeof lengths) return failed(*call, "the call could not be prepared");
  std::memcpy(lengths, bytes.data(), sizeof lengths);
  const std::string_view rest = bytes.substr(sizeof lengths);
  if (lengths[0] > rest.size() || lengths[1] > rest.size() - lengths[0]) {
    return failed(*call, "the call could not be prepared");
  }
  const std::string_view json = rest.substr(lengths[0], lengths[1]);
  send(std::move(call), rest.substr(0, lengths[0]), wire::Payload::json, std::span<const std::string_view>(&json, 1),
       texts);
}

// Hands the page's command and arguments to the world script, then sends the call or settles it.
void start(std::unique_ptr<PendingCall> call, JSCValue* cmd, JSCValue* args) {
  const Value helpers = helpers_of(*call->bridge);
  if (!helpers) return failed(*call, "no bridge in this document");
  JSCContext* world = jsc_value_get_context(helpers.get());
  CallTexts texts;
  extension().preparing.push_back(&texts);
  const Value prepared = adopt(
      jsc_value_object_invoke_method(helpers.get(), "prepare", JSC_TYPE_VALUE, cmd, JSC_TYPE_VALUE, args, G_TYPE_NONE));
  extension().preparing.pop_back();
  jsc_context_clear_exception(world);
  if (prepared && jsc_value_is_typed_array(prepared.get())) return send_small(std::move(call), prepared.get(), texts);
  const Value status = prepared ? item(prepared.get(), 0) : Value();
  const int outcome = status ? jsc_value_to_int32(status.get()) : -1;
  if (outcome == 0) {
    send_prepared(std::move(call), prepared.get(), texts);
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

// writeText(bytes, length, last): hands the first `length` bytes of the array `bytes` to the writer
// of the call being prepared, and returns once the array given before is written (once all are,
// when `last`); false when no call is being prepared or its texts cannot be written.
JSCValue* world_write_text(GPtrArray* args, gpointer) {
  if (args->len != 3) return nullptr;
  auto* bytes_value = JSC_VALUE(args->pdata[0]);
  JSCContext* world = jsc_value_get_context(bytes_value);
  auto& preparing = extension().preparing;
  const double length = jsc_value_to_double(JSC_VALUE(args->pdata[1]));
  std::string_view bytes = bytes_of(bytes_value);
  bool ok = !preparing.empty() && jsc_value_is_typed_array(bytes_value) && length >= 0 &&
            length <= static_cast<double>(bytes.size());
  if (ok) {
    CallTexts& texts = *preparing.back();
    ok = texts.writer.append(bytes.substr(0, static_cast<std::size_t>(length)));
    texts.writing = retain(bytes_value);  // the array before it is written
    if (ok && jsc_value_to_boolean(JSC_VALUE(args->pdata[2]))) {
      ok = texts.writer.drain();
      texts.writing.reset();
    }
  }
  return jsc_value_new_boolean(world, ok);
}

}  // namespace

Value make_helpers(JSCContext* world) {
  const Value factory = evaluate(world, extension().world_script);
  const Value new_bytes = function_of(world, nullptr, G_CALLBACK(world_new_bytes), nullptr, nullptr);
  const Value write_text = function_of(world, nullptr, G_CALLBACK(world_write_text), nullptr, nullptr);
  Value helpers = factory && jsc_value_is_function(factory.get())
                      ? call_with(factory.get(), new_bytes.get(), write_text.get())
                      : Value();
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

}  // namespace sarvex::webextension
