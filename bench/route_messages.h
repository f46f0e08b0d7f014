// The messages the route benchmark sends: a small call and its reply as the bridge encodes them
// (wire/messages.h), with fields as long as a page's dir_exists call carries, made once. Both
// routes carry the same bytes, so that what differs between them is the route alone.
#pragma once

#include <string>
#include <string_view>

#include "wire/messages.h"
#include "wire/wire.h"

namespace sarvex::bench {

inline constexpr const char* kChannelName = "route.channel";
inline constexpr const char* kDoneName = "route.done";

// What a dir_exists call of the stand-in site's page holds: a process name of 32 hex digits, the
// page's origin, a key of 64 hex digits, and {"path": ...} of a folder of the test's work folder.
inline wire::Message call_message() {
  const std::string hex32(32, 'a');
  const std::string_view json = R"({"path":"/tmp/sarvex-e2e-0123abcd/work"})";
  wire::CallHeader header{hex32, 7, 3, "https://127.0.0.1:43210", hex32 + hex32, "dir_exists", wire::Payload::json};
  wire::PayloadWriter texts;
  return *wire::encode(header, texts, std::span<const std::string_view>(&json, 1));
}

inline wire::Message reply_message() { return *wire::encode_reply(wire::ReplyKind::ok, "true"); }

}  // namespace sarvex::bench
