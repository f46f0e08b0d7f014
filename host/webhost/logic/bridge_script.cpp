#include "webhost/logic/bridge_script.h"

#include "bridge/json.h"

namespace sarvex::webhost {
namespace {

// The extension's own world: no script of any page reaches it, so its built-ins are the engine's
// own. The page's values (the command and the arguments) come in only as arguments; nothing of this
// world goes back to the page but strings.
constexpr std::string_view kWorldScript = R"js((function (newBytes) {
'use strict';
const G = globalThis;
const apply = G.Reflect.apply;
const getDescriptor = G.Reflect.getOwnPropertyDescriptor;
const String = G.String;
const Uint8Array = G.Uint8Array;
const isView = G.ArrayBuffer.isView;
const stringify = G.JSON.stringify;
const byteLength = getDescriptor(G.ArrayBuffer.prototype, 'byteLength').get;
const typedLength = getDescriptor(G.Object.getPrototypeOf(G.Uint8Array.prototype), 'byteLength').get;
const viewBuffer = getDescriptor(G.DataView.prototype, 'buffer').get;
const viewOffset = getDescriptor(G.DataView.prototype, 'byteOffset').get;
const viewLength = getDescriptor(G.DataView.prototype, 'byteLength').get;
// Text crosses as UTF-8 made by TextEncoder and read back by a fatal TextDecoder, which keep every
// character (a leading U+FEFF too); the engine's own string conversions would not.
const encoder = new G.TextEncoder();
const strict = new G.TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
// No command the host grants comes near this many UTF-16 units: a longer name is refused here,
// without crossing to the host, whose answer would be the same.
const longestName = 4096;

function isBytes(value) {
  if (value === null || (typeof value !== 'object')) return false;
  if (isView(value)) return true;
  try { apply(byteLength, value, []); return true; } catch (e) { return false; }
}

// [bytes the extension can read (a typed array or an ArrayBuffer), their length in bytes]
function bytesOf(value) {
  if (!isView(value)) return [value, apply(byteLength, value, [])];
  try { return [value, apply(typedLength, value, [])]; } catch (e) {}
  const length = apply(viewLength, value, []);
  return [new Uint8Array(apply(viewBuffer, value, []), apply(viewOffset, value, []), length), length];
}

// Up to 3 bytes per UTF-16 unit. Large texts are encoded into an array the extension makes on
// large pages.
function utf8(text) {
  const size = text.length * 3;
  const buffer = size >= 4194304 ? newBytes(size) : new Uint8Array(size);
  return [buffer, encoder.encodeInto(text, buffer).written];
}

function refusal(name) { return 'Command ' + name + ' not allowed by ACL'; }

return G.Object.freeze({
  // One call of the page: [0, the name in UTF-8, payload kind (0 JSON, 1 bytes), payload, its
  // length in bytes] to send; [1, text] refused here; [2, text] the arguments cannot be sent.
  prepare: function (cmd, args) {
    let name;
    try { name = String(cmd); } catch (e) { return [2, String(e)]; }
    // A document whose frame was removed from its page is no longer shown.
    if (name.length > longestName || G.closed) return [1, refusal(name)];
    if (!name.isWellFormed()) name = name.toWellFormed();
    const bytes = isBytes(args);
    let payload;
    try {
      payload = bytes ? bytesOf(args) : utf8(stringify(args === undefined ? {} : args));
    } catch (e) {
      try { return [2, String(e)]; } catch (f) { return [2, 'the arguments cannot be sent']; }
    }
    return [0, encoder.encode(name), bytes ? 1 : 0, payload[0], payload[1]];
  },
  // A reply's UTF-8 as a string: [true, text], or [false, why].
  text: function (bytes) {
    try { return [true, strict.decode(bytes)]; } catch (e) { return [false, String(e)]; }
  },
  freeze: G.Object.freeze,
});
}))js";

// Runs in the page's world when its document is created, where the page's globals may already be
// the page's own (a parent of the same origin can set them on a frame's first window): it takes
// nothing by a global name. `invoke` and `freeze` are the extension's native functions.
constexpr std::string_view kPageHead = R"js((function (invoke, freeze) {
'use strict';
return freeze({
core: freeze({ invoke: invoke }),
)js";

constexpr std::string_view kPageEnd = R"js(});
}))js";

// The built-ins of the scheme's script below, captured before any script of the page runs: a page
// that later replaces Function.prototype.call/apply, JSON, Promise.prototype.then, window.fetch or
// getters on Object.prototype never sees the key nor changes a call.
constexpr std::string_view kScriptHead = R"js((function () {
'use strict';
const KEY = ")js";

constexpr std::string_view kCaptures = R"js(";
const G = globalThis;
const apply = G.Reflect.apply;
const getDescriptor = G.Reflect.getOwnPropertyDescriptor;
const defineProperty = G.Reflect.defineProperty;
const freeze = G.Object.freeze;
const Promise = G.Promise;
const then = G.Promise.prototype.then;
const stringify = G.JSON.stringify;
const parse = G.JSON.parse;
const String = G.String;
const isView = G.ArrayBuffer.isView;
const byteLength = getDescriptor(G.ArrayBuffer.prototype, 'byteLength').get;

function isBytes(value) {
  if (value === null || (typeof value !== 'object')) return false;
  if (isView(value)) return true;
  try { apply(byteLength, value, []); return true; } catch (e) { return false; }
}
)js";

// The host's own scheme, kept in test builds as the measurement baseline of the bridge:
// a POST per call, the key in a header.
constexpr std::string_view kSchemeInvoke = R"js(
if (G.__SARVEX_SCHEME__ !== undefined) return;
const fetch = G.fetch;
const encode = G.encodeURIComponent;
const responseHeaders = getDescriptor(G.Response.prototype, 'headers').get;
const headerValue = G.Headers.prototype.get;
const arrayBuffer = G.Response.prototype.arrayBuffer;
const decoder = new G.TextDecoder('utf-8', { ignoreBOM: true });
const decode = G.TextDecoder.prototype.decode;

function invoke(cmd, args) {
  return new Promise(function (resolve, reject) {
    const bytes = isBytes(args);
    let body;
    try {
      body = bytes ? args : stringify(args === undefined ? {} : args);
    } catch (e) {
      reject(String(e));
      return;
    }
    const headers = { __proto__: null };
    headers['Content-Type'] = bytes ? 'application/octet-stream' : 'application/json';
    headers['X-Sarvex-Key'] = KEY;
    if (bytes) headers['X-Sarvex-Payload'] = 'bytes';
    const init = { __proto__: null, method: 'POST', headers: headers, body: body, cache: 'no-store' };
    const failed = function (e) { reject('the command bridge did not answer: ' + String(e)); };
    let request;
    try {
      request = fetch('ipc://localhost/' + encode(String(cmd)), init);
    } catch (e) {
      failed(e);
      return;
    }
    apply(then, request, [function (response) {
      // ok: JSON success value; text: the success value is this very string; err: JSON error value.
      const kind = apply(headerValue, apply(responseHeaders, response, []), ['X-Sarvex-Reply']);
      if (kind !== 'ok' && kind !== 'text' && kind !== 'err') { failed(kind); return; }
      apply(then, apply(arrayBuffer, response, []), [function (buffer) {
        const reply = apply(decode, decoder, [buffer]);
        if (kind === 'text') { resolve(reply); return; }
        let value;
        try { value = parse(reply); } catch (e) { failed(e); return; }
        if (kind === 'ok') resolve(value); else reject(value);
      }, failed]);
    }, failed]);
  });
}
defineProperty(G, '__SARVEX_SCHEME__', { __proto__: null, value: freeze({ invoke: freeze(invoke) }), writable: false,
                                         enumerable: false, configurable: false });
})();
)js";

}  // namespace

std::string bridge_world_script() { return std::string(kWorldScript); }

std::string bridge_page_script(std::span<const PageModule> modules) {
  std::string script(kPageHead);
  for (const PageModule& module : modules) {
    if (module.api_module.empty()) continue;
    script.append(json_string(module.name)).append(": freeze((").append(module.api_module).append(")),\n");
  }
  script.append(kPageEnd);
  return script;
}

std::string scheme_bridge_script(std::string_view key) {
  std::string script;
  script.append(kScriptHead).append(key).append(kCaptures).append(kSchemeInvoke);
  return script;
}

}  // namespace sarvex::webhost
