// The bridge's scripts. The web-process extension receives them, with the per-run key, as its
// initialization data: the world script runs in the extension's own script world, which no page
// script can reach; the page script only builds the API object that the page sees.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "webhost/logic/page_module.h"

namespace sarvex::webhost {

// Evaluates to a function of one argument, the extension's `newBytes(size)` (a Uint8Array on
// large pages), returning the helpers the extension calls for each call of the page: prepare(cmd,
// args), text(bytes) and freeze(object). Runs in the extension's own world only.
std::string bridge_world_script();

// Evaluates to a function of (invoke, freeze), the page's native functions, returning the frozen
// API object that the extension defines as window.__SARVEX__: core.invoke(cmd, args) -> Promise
// and one module per page module that has an API module (window.__SARVEX__.event,
// window.__SARVEX__.dialog). Empty when the page gets no API object.
std::string bridge_page_script(std::span<const PageModule> modules);

}  // namespace sarvex::webhost
