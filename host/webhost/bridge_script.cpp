/*
 * Builds the script that publishes the frozen __SARVEX__ object on a page's global object.
 * bridge_script() joins a head that opens the KEY string literal, the key, a tail that closes it
 * and defines invoke(), one module() call for each plugin with page code, and an end that freezes
 * and publishes the object. invoke() posts its arguments to an ipc: URL with the key in a header.
 * The reply's X-Sarvex-Reply header then decides the promise: ok and text resolve, err rejects,
 * and any other kind is a bridge failure.
 */
#include "webhost/bridge_script.h"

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

// Begins with the quote that ends the KEY literal. If __SARVEX__ exists already the script returns
// at once, leaving the first API in place. isBytes() relies on the byteLength getter throwing for
// anything but an ArrayBuffer; buffers and views are sent as they are, other arguments as JSON,
// with undefined sent as {}.
constexpr std::string_view kScriptTail = R"js(";
const G = globalThis;
if (G.__SARVEX__ !== undefined) return;
const apply = G.Reflect.apply;
const getDescriptor = G.Reflect.getOwnPropertyDescriptor;
const defineProperty = G.Reflect.defineProperty;
const freeze = G.Object.freeze;
const fetch = G.fetch;
const Promise = G.Promise;
const then = G.Promise.prototype.then;
const stringify = G.JSON.stringify;
const parse = G.JSON.parse;
const encode = G.encodeURIComponent;
const String = G.String;
const isView = G.ArrayBuffer.isView;
const byteLength = getDescriptor(G.ArrayBuffer.prototype, 'byteLength').get;
const responseHeaders = getDescriptor(G.Response.prototype, 'headers').get;
const headerValue = G.Headers.prototype.get;
const arrayBuffer = G.Response.prototype.arrayBuffer;
// Response.text() would drop a leading U+FEFF: a file that starts with one must reach the page whole.
const decoder = new G.TextDecoder('utf-8', { ignoreBOM: true });
const decode = G.TextDecoder.prototype.decode;
const reportError = G.reportError;

function isBytes(value) {
  if (value === null || (typeof value !== 'object')) return false;
  if (isView(value)) return true;
  try { apply(byteLength, value, []); return true; } catch (e) { return false; }
}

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

// Settles `promise` into `resolve` and `reject` without going through Promise.prototype.then.
function settle(promise, resolve, reject) { apply(then, promise, [resolve, reject]); }
function ignore() {}

const api = { core: freeze({ invoke: freeze(invoke) }) };
const module = function (name, value) {
  defineProperty(api, name, { __proto__: null, value: freeze(value), writable: false, enumerable: true, configurable: false });
};
)js";

// The API object is frozen only here because module() still adds properties to it: on a frozen
// object Reflect.defineProperty would return false and the module would be silently absent.
constexpr std::string_view kScriptEnd = R"js(
freeze(api);
defineProperty(G, '__SARVEX__', { __proto__: null, value: api, writable: false, enumerable: false, configurable: false });
})();
)js";

}  // namespace

// The key is placed between the quotes without escaping, so it must hold no quote, backslash or
// line break; hex digits meet that.
std::string bridge_script(std::string_view key, std::span<const Plugin> plugins) {
  std::string script;
  script.append(kScriptHead).append(key).append(kScriptTail);
  for (const Plugin& plugin : plugins) {
    if (plugin.api_module.empty()) continue;
    // The module text is inserted as it stands, as an expression inside the script's closure,
    // where it can use invoke() and freeze(). The parentheses keep a top-level comma in it from
    // splitting the argument. A plugin named "event" gives module("event", (...));
    script.append("module(").append(json_string(plugin.name)).append(", (").append(plugin.api_module).append("));\n");
  }
  script.append(kScriptEnd);
  return script;
}

}  // namespace sarvex::webhost
