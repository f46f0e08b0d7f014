// The extension's own world: no script of any page reaches it, so its built-ins are the engine's
// own. The page's values (the command and the arguments) come in only as arguments; nothing of this
// world goes back to the page but strings.
//
// Evaluates to a function of the extension's newBytes(size) and writeText(bytes, length, last),
// which returns the helpers the extension calls for each call of the page.
(function (newBytes, writeText) {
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
// Strings of at least this many UTF-16 units leave the arguments' JSON: each is encoded once and
// written out to the host before the JSON, and its value in the JSON becomes a reference, a NUL
// followed by its length in bytes. A shorter string that starts with a NUL gets a second one, so
// that the host tells the two apart.
const largeText = 32768;
// A large text is encoded in slices of this many UTF-16 units, in turn into one of two arrays:
// the extension writes one out while the next slice is encoded into the other, and arrays this
// small stay in the processor's cache between the two.
const sliceUnits = 262144;
let slices = null;  // the two arrays, made for the first large text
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

// [UTF-8 of `text`, its length]: up to 3 bytes per UTF-16 unit. A large JSON is encoded into an
// array the extension makes on large pages.
function utf8(text) {
  const size = text.length * 3;
  const buffer = size >= 4194304 ? newBytes(size) : new Uint8Array(size);
  return [buffer, encoder.encodeInto(text, buffer).written];
}

// Hands the UTF-8 of a large, well-formed text to the extension, slice by slice; its length in
// bytes. Each slice ends before a high surrogate, so that no pair is cut; the last one returns
// only once every slice is written, before any code of the page can run again.
function writeLarge(text) {
  if (slices === null) slices = [new Uint8Array(sliceUnits * 3), new Uint8Array(sliceUnits * 3)];
  let written = 0;
  for (let start = 0, turn = 0; start < text.length; turn ^= 1) {
    let end = start + sliceUnits;
    if (end >= text.length) end = text.length;
    else if ((text.charCodeAt(end - 1) & 0xFC00) === 0xD800) end -= 1;
    const length = encoder.encodeInto(text.substring(start, end), slices[turn]).written;
    if (!writeText(slices[turn], length, end === text.length)) throw new G.Error('the text cannot be passed to the host');
    written += length;
    start = end;
  }
  return written;
}

// The arguments' JSON text; their large texts were handed to the extension as it was made.
function jsonOf(args) {
  return stringify(args === undefined ? {} : args, function (key, value) {
    if (typeof value !== 'string') return value;
    if (value.length < largeText) return value.length !== 0 && value.charCodeAt(0) === 0 ? '\0' + value : value;
    // A lone surrogate stays in the JSON, which the host refuses as it refuses any.
    if (!value.isWellFormed()) return value;
    return '\0' + writeLarge(value);
  });
}

// A small call, its name and JSON, goes back to the extension in this one array, made once: the
// two lengths in bytes (32-bit numbers in the machine's order), then the name's UTF-8 and the
// JSON's, which the extension copies before any script runs again. Each call of the page would
// otherwise cost the extension a handful of the engine's wrappers of script values, and two fresh
// arrays that the engine moves out of its heap when their bytes are asked for. It is filled only
// after the page's code that encoding runs (a toJSON, a getter), so that a call made meanwhile is
// done with it first.
const small = new Uint8Array(65536);
const smallLengths = new G.Uint32Array(small.buffer, 0, 2);
const smallHeader = 8;

function refusal(name) { return 'Command ' + name + ' not allowed by ACL'; }

return G.Object.freeze({
  // One call of the page: the array `small` when it holds the call; [0, the name in UTF-8, payload
  // kind (0 JSON after its texts, 1 bytes), [bytes, length]] to send; [1, text] refused here;
  // [2, text] the arguments cannot be sent.
  prepare: function (cmd, args) {
    let name;
    try { name = String(cmd); } catch (e) { return [2, String(e)]; }
    // The host reads the name as UTF-8, where a lone surrogate is U+FFFD: a refusal made here
    // names it as the host's would.
    if (!name.isWellFormed()) name = name.toWellFormed();
    // A document whose frame was removed from its page is no longer shown.
    if (name.length > longestName || G.closed) return [1, refusal(name)];
    const bytes = isBytes(args);
    let payload;
    try {
      payload = bytes ? bytesOf(args) : jsonOf(args);
    } catch (e) {
      try { return [2, String(e)]; } catch (f) { return [2, 'the arguments cannot be sent']; }
    }
    // Encoding ran the page's code (a toJSON, a getter), which may have removed the frame, its
    // parent, or had the frame remove itself.
    if (G.closed) return [1, refusal(name)];
    if (bytes) return [0, encoder.encode(name), 1, payload];
    if ((name.length + payload.length) * 3 + smallHeader <= small.length) {
      const nameLength = encoder.encodeInto(name, small.subarray(smallHeader)).written;
      smallLengths[1] = encoder.encodeInto(payload, small.subarray(smallHeader + nameLength)).written;
      smallLengths[0] = nameLength;
      return small;
    }
    return [0, encoder.encode(name), 0, utf8(payload)];
  },
  // A reply's UTF-8 as a string: [true, text], or [false, why]. `isAscii`: no byte is above 0x7F.
  text: function (bytes, isAscii) {
    try { return [true, (isAscii ? ascii : strict).decode(bytes)]; } catch (e) { return [false, String(e)]; }
  },
  freeze: G.Object.freeze,
});
})
