// The extension's own world: no script of any page reaches it, so its built-ins are the engine's
// own. The page's values (the command and the arguments) come in only as arguments; nothing of this
// world goes back to the page but strings.
//
// Evaluates to a function of the extension's newBytes(size), which returns the helpers the
// extension calls for each call of the page.
(function (newBytes) {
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
// A reply that is all ASCII means the same characters in any ASCII-compatible encoding; read as
// windows-1252 it becomes a string of one byte per character, which the engine makes several times
// faster than a UTF-8 decode and holds in half the memory.
const ascii = new G.TextDecoder('windows-1252');
// Strings of at least this many UTF-16 units leave the arguments' JSON: each is encoded once,
// straight into an array that the extension writes to the host after the JSON, and its value in
// the JSON becomes a reference, a NUL followed by its length in bytes. A shorter string that starts
// with a NUL gets a second one, so that the host tells the two apart.
const largeText = 32768;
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

// [UTF-8 of `text` and `tail` zero bytes, their length]: up to 3 bytes per UTF-16 unit. Large
// texts are encoded into an array the extension makes on large pages.
function utf8(text, tail) {
  const size = text.length * 3 + tail;
  const buffer = size >= 4194304 ? newBytes(size) : new Uint8Array(size);
  return [buffer, encoder.encodeInto(text, buffer).written + tail];
}

// The arguments as the parts the extension sends one after the other: their JSON and a NUL, then
// the large texts, each as [bytes, length].
function jsonParts(args) {
  const texts = [];
  const json = stringify(args === undefined ? {} : args, function (key, value) {
    if (typeof value !== 'string') return value;
    if (value.length < largeText) return value.length !== 0 && value.charCodeAt(0) === 0 ? '\0' + value : value;
    // A lone surrogate stays in the JSON, which the host refuses as it refuses any.
    if (!value.isWellFormed()) return value;
    const text = utf8(value, 0);
    texts.push(text[0], text[1]);
    return '\0' + text[1];
  });
  const head = utf8(json, 1);
  return [head[0], head[1], ...texts];
}

function refusal(name) { return 'Command ' + name + ' not allowed by ACL'; }

return G.Object.freeze({
  // One call of the page: [0, the name in UTF-8, payload kind (0 JSON and texts, 1 bytes), [bytes,
  // length, ...]] to send; [1, text] refused here; [2, text] the arguments cannot be sent.
  prepare: function (cmd, args) {
    let name;
    try { name = String(cmd); } catch (e) { return [2, String(e)]; }
    // The host reads the name as UTF-8, where a lone surrogate is U+FFFD: a refusal made here
    // names it as the host's would.
    if (!name.isWellFormed()) name = name.toWellFormed();
    // A document whose frame was removed from its page is no longer shown.
    if (name.length > longestName || G.closed) return [1, refusal(name)];
    const bytes = isBytes(args);
    let parts;
    try {
      parts = bytes ? bytesOf(args) : jsonParts(args);
    } catch (e) {
      try { return [2, String(e)]; } catch (f) { return [2, 'the arguments cannot be sent']; }
    }
    // Encoding ran the page's code (a toJSON, a getter), which may have removed the frame, its
    // parent, or had the frame remove itself.
    if (G.closed) return [1, refusal(name)];
    return [0, encoder.encode(name), bytes ? 1 : 0, parts];
  },
  // A reply's UTF-8 as a string: [true, text], or [false, why]. `isAscii`: no byte is above 0x7F.
  text: function (bytes, isAscii) {
    try { return [true, (isAscii ? ascii : strict).decode(bytes)]; } catch (e) { return [false, String(e)]; }
  },
  freeze: G.Object.freeze,
});
})
