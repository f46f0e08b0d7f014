#include "webhost/logic/bridge_script.h"

#include "bridge/json.h"

namespace sarvex::webhost {
namespace {

// Runs before any script of the page. Every built-in it uses is captured here and called directly
// or through the captured Reflect.apply, and the objects handed to fetch have no prototype, so a
// page that later replaces Function.prototype.call/apply, JSON, Object.assign, Promise.prototype.then,
// window.fetch or getters on Object.prototype never sees the key. The API object is frozen and
// defined non-writable, non-configurable.
constexpr std::string_view kScriptHead = R"js((function () {
'use strict';
const KEY = ")js";

// Every built-in the script uses, captured before any script of the page runs.
constexpr std::string_view kCaptures = R"js(";
const G = globalThis;
const apply = G.Reflect.apply;
const getDescriptor = G.Reflect.getOwnPropertyDescriptor;
const defineProperty = G.Reflect.defineProperty;
const deleteProperty = G.Reflect.deleteProperty;
const freeze = G.Object.freeze;
const Promise = G.Promise;
const then = G.Promise.prototype.then;
const stringify = G.JSON.stringify;
const parse = G.JSON.parse;
const String = G.String;
const Uint8Array = G.Uint8Array;
const isView = G.ArrayBuffer.isView;
const byteLength = getDescriptor(G.ArrayBuffer.prototype, 'byteLength').get;
const reportError = G.reportError;

function isBytes(value) {
  if (value === null || (typeof value !== 'object')) return false;
  if (isView(value)) return true;
  try { apply(byteLength, value, []); return true; } catch (e) { return false; }
}
)js";

// The calls go to the native entry that the web-process extension put on this document's window
// just before: taken, and removed from the window, before any script of the page can see it. Text
// crosses as UTF-8 made by TextEncoder and read back by a fatal TextDecoder, which keep every
// character (a leading U+FEFF too); the engine's own string conversions would not.
constexpr std::string_view kNativeInvoke = R"js(
const native = G.__sarvexNative;
deleteProperty(G, '__sarvexNative');
if (G.__SARVEX__ !== undefined) return;
const encoder = new G.TextEncoder();
const encodeInto = G.TextEncoder.prototype.encodeInto;
const encode = G.TextEncoder.prototype.encode;
const strict = new G.TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const decode = G.TextDecoder.prototype.decode;
const isWellFormed = G.String.prototype.isWellFormed;
const toWellFormed = G.String.prototype.toWellFormed;
const typedLength = getDescriptor(G.Object.getPrototypeOf(G.Uint8Array.prototype), 'byteLength').get;
const viewBuffer = getDescriptor(G.DataView.prototype, 'buffer').get;
const viewOffset = getDescriptor(G.DataView.prototype, 'byteOffset').get;
const viewLength = getDescriptor(G.DataView.prototype, 'byteLength').get;

// [bytes the extension can read (a typed array or an ArrayBuffer), their length in bytes]
function bytesOf(value) {
  if (!isView(value)) return [value, apply(byteLength, value, [])];
  try { return [value, apply(typedLength, value, [])]; } catch (e) {}
  const length = apply(viewLength, value, []);
  return [new Uint8Array(apply(viewBuffer, value, []), apply(viewOffset, value, []), length), length];
}

// Large texts are encoded into an array the extension makes on large pages (see native_entry).
function utf8(text) {
  const size = text.length * 3;
  const buffer = size >= 4194304 ? native(size) : new Uint8Array(size);
  return [buffer, apply(encodeInto, encoder, [text, buffer]).written];
}

function invoke(cmd, args) {
  return new Promise(function (resolve, reject) {
    const failed = function (e) { reject('the command bridge did not answer: ' + String(e)); };
    if (typeof native !== 'function') { failed('no bridge in this document'); return; }
    let name = String(cmd);
    if (!apply(isWellFormed, name, [])) name = apply(toWellFormed, name, []);
    const bytes = isBytes(args);
    let payload;
    try {
      payload = bytes ? bytesOf(args) : utf8(stringify(args === undefined ? {} : args));
    } catch (e) {
      reject(String(e));
      return;
    }
    // kind: 0 the success value as JSON, 1 the success value is this very text, 2 the error as
    // JSON; -1 no reply.
    native(KEY, apply(encode, encoder, [name]), bytes ? 1 : 0, payload[0], payload[1], function (kind, body) {
      if (kind < 0) { failed('no reply'); return; }
      let text;
      try { text = apply(decode, strict, [body]); } catch (e) { failed(e); return; }
      if (kind === 1) { resolve(text); return; }
      let value;
      try { value = parse(text); } catch (e) { failed(e); return; }
      if (kind === 0) resolve(value); else reject(value);
    });
  });
}
)js";

// The host's own scheme, kept in test builds as the measurement baseline of the transport above:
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

// The API object: window.__SARVEX__.core.invoke and one module per plugin. It is frozen and defined
// non-writable, non-configurable; every built-in it uses was captured above, so a page that later
// replaces Function.prototype.call/apply, JSON, Promise.prototype.then or getters on
// Object.prototype never sees the key nor changes a call.
constexpr std::string_view kApiHead = R"js(
// Settles `promise` into `resolve` and `reject` without going through Promise.prototype.then.
function settle(promise, resolve, reject) { apply(then, promise, [resolve, reject]); }
function ignore() {}

const api = { core: freeze({ invoke: freeze(invoke) }) };
const module = function (name, value) {
  defineProperty(api, name, { __proto__: null, value: freeze(value), writable: false, enumerable: true, configurable: false });
};
)js";

constexpr std::string_view kScriptEnd = R"js(
freeze(api);
defineProperty(G, '__SARVEX__', { __proto__: null, value: api, writable: false, enumerable: false, configurable: false });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view key, std::span<const Plugin> plugins) {
  std::string script;
  script.append(kScriptHead).append(key).append(kCaptures).append(kNativeInvoke).append(kApiHead);
  for (const Plugin& plugin : plugins) {
    if (plugin.api_module.empty()) continue;
    script.append("module(").append(json_string(plugin.name)).append(", (").append(plugin.api_module).append("));\n");
  }
  script.append(kScriptEnd);
  return script;
}

std::string scheme_bridge_script(std::string_view key) {
  std::string script;
  script.append(kScriptHead).append(key).append(kCaptures).append(kSchemeInvoke);
  return script;
}

}  // namespace sarvex::webhost
