// Pure rules of the ipc:// scheme transport (test builds), kept apart from WebKit so they can be
// tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarvex::webhost {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kKeyHeader = "X-Sarvex-Key";
inline constexpr std::string_view kPayloadHeader = "X-Sarvex-Payload";  // "bytes": raw body
inline constexpr std::string_view kReplyHeader = "X-Sarvex-Reply";      // "ok" or "err"

// The command key carried by an IPC request path: "/read_text_file" -> "read_text_file",
// percent-decoded; "/" carries the empty key. Nothing for a path without the leading "/", a key
// with a "/" or an invalid escape.
std::optional<std::string> command_key_of(std::string_view path);

}  // namespace sarvex::webhost
