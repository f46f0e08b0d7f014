// The ipc:// scheme's page script, kept in test builds as the measurement baseline of the bridge:
// a POST per call, the key in a header. It evaluates to a function of the scheme's key.
//
// The built-ins it uses are captured before any script of the page runs: a page that later
// replaces Function.prototype.call/apply, JSON, Promise.prototype.then, window.fetch or getters on
// Object.prototype never sees the key nor changes a call.
(function (KEY) {
'use strict';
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
})
