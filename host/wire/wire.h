// What the bridge's web-process extension and the host say to each other. Both sides include this
// file; nothing in it depends on a toolkit. The messages' values, encoded and decoded: messages.h.
//
// The host hands the extension its initialization data (s key, s world script, s page script) as
// the web process starts: the key is the per-run bridge key, which the extension adds to every call
// itself; the scripts are those of webhost/logic/bridge_script.h. The
// extension sends, on the page's ordered message channel to its web view:
//   "sarvex.document" (s process, t serial, t frame, b main frame)
//       when a document's window object is created, before any script of the page runs;
//   "sarvex.gone" (s process, t serial, t frame)
//       when a document is hidden for good: its frame removed, or the frame about to show another;
//   "sarvex.call" (s process, t serial, t frame, s origin, s key, ay command, y payload kind,
//                  t texts' length, ay inline payload)
//       for every call: the identity of the calling document, its origin as the extension's own
//       script world read it before any script of the page ran, the bridge key, then the call:
//       its command's name in UTF-8 (a name may hold a NUL), its payload inline, or in the
//       message's one file descriptor when it is large. The payload's first bytes, as many as the
//       texts' length says, are the large texts that its JSON refers to.
// The host answers a call with "sarvex.reply" (y reply kind, ay inline body), the body inline or in
// the reply's one file descriptor; it does not answer a call it drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sarvex::wire {

inline constexpr const char* kDocumentMessage = "sarvex.document";
inline constexpr const char* kGoneMessage = "sarvex.gone";
inline constexpr const char* kCallMessage = "sarvex.call";
inline constexpr const char* kReplyMessage = "sarvex.reply";

// A call's payload: the large texts its JSON's strings refer to, then the JSON text (bridge/json.h,
// parse_json_with_texts); or the bytes the page passed.
enum class Payload : std::uint8_t { json = 0, bytes = 1 };
enum class ReplyKind : std::uint8_t { ok = 0, text = 1, err = 2 };

// Payloads above this size travel in a sealed memory file rather than inside the message, which
// the engine copies several times on its way. Measured with reads of files on either side of 4, 16
// and 64 KiB: inside the message was as fast at 4 KiB, and slower from 16 KiB on.
inline constexpr std::size_t kInlineLimit = 8u * 1024;

}  // namespace sarvex::wire
