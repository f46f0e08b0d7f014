// The extension's entry point: the engine loads it into each web process and hands it the host's
// initialization data. What the extension does: extension.h.
#include "webextension/extension.h"

#include <sys/random.h>

#include <string>
#include <utility>

#include "webextension/documents.h"
#include "wire/messages.h"

namespace sarvex::webextension {

Extension& extension() {
  static Extension state;
  return state;
}

WindowBridge::~WindowBridge() {
  extension().windows.erase(id);
  g_weak_ref_clear(&page);
}

namespace {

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

void initialize(WebKitWebExtension* web_extension, GVariant* data) {
  // Without its data the extension sets nothing up: the pages get no bridge.
  auto decoded = wire::decode_init(data);
  if (!decoded) return;
  Extension& state = extension();
  state.web_extension = web_extension;
  state.process = random_name();
  state.key = std::move(decoded->key);
  state.world_script = std::move(decoded->world_script);
  state.page_script = std::move(decoded->page_script);
  state.world = glib::adopt(webkit_script_world_new());
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}

}  // namespace
}  // namespace sarvex::webextension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                                const GVariant* data) {
  sarvex::webextension::initialize(web_extension, const_cast<GVariant*>(data));
}
