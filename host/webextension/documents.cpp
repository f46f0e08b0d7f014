#include "webextension/documents.h"

#include <map>
#include <string>
#include <utility>

#include "webextension/calls.h"
#include "webextension/script_values.h"
#include "wire/messages.h"

namespace sarvex::webextension {

using glib::adopt;
using glib::GChars;

namespace {

// The name, in the extension's world, of the window's bridge id.
constexpr const char* kWindowId = "sarvexWindow";

// Sends a report that expects no answer.
void send_to_view(WebKitWebPage* page, const char* name, const wire::Message& report) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, report.parameters.get()), nullptr, nullptr,
                                       nullptr);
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
  send_to_view(page, wire::kGoneMessage,
               wire::encode(wire::DocumentGone{extension().process, report.document.serial, report.document.frame}));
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

}  // namespace

void window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  Extension& state = extension();
  const auto world = adopt(webkit_frame_get_js_context_for_script_world(frame, state.world.get()));
  const Document document{++state.serial, webkit_frame_get_id(frame), webkit_frame_is_main_frame(frame) != FALSE,
                          origin_in(world.get())};
  send_to_view(page, wire::kDocumentMessage,
               wire::encode(wire::DocumentShown{state.process, document.serial, document.frame, document.main_frame}));
  report_when_hidden(page, world.get(), document);
  if (!of_the_page(page, document)) refuse_script_boxes(frame);
  if (const Bridge bridge = existing_bridge(world.get())) {
    bridge->document = document;
    g_weak_ref_set(&bridge->page, page);
  } else {
    set_up_window(page, frame, world.get(), document);
  }
}

}  // namespace sarvex::webextension
