// Pure rules of the IPC transport, kept apart from WebKit so they can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarvex::webhost {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kKeyHeader = "X-Sarvex-Key";
inline constexpr std::string_view kPayloadHeader = "X-Sarvex-Payload";  // "bytes": raw body
inline constexpr std::string_view kReplyHeader = "X-Sarvex-Reply";      // "ok" or "err"

// The command key carried by an IPC request path: "/read_text_file" -> "read_text_file",
// percent-decoded; "/" carries the empty key. Nothing for a path without the leading "/", a key
// with a "/" or an invalid escape.
std::optional<std::string> command_key_of(std::string_view path);

// Compares two secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace sarvex::webhost
