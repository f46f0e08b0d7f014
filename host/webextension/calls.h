// The page's calls: window.__SARVEX__ in the page's world, the world script's helpers that encode
// each call, its message to the host and the settling of the page's promise with the reply.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "webextension/extension.h"
#include "webextension/script_values.h"

namespace sarvex::webextension {

// The world script's helpers, kept on the window's global in the extension's world; nothing when
// the script does not make them.
Value make_helpers(JSCContext* world);

// Defines window.__SARVEX__ in the page's world of `frame`, whose calls go through `bridge`.
void define_api(WebKitFrame* frame, const Bridge& bridge);

}  // namespace sarvex::webextension
