// The JSON value type of the bridge, with a reader and writer fast on large strings.
//
// nlohmann::json holds the values; its own lexer and serializer handle strings one character at a
// time (about a second for a 64 MiB string), so text crossing the bridge goes through these.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sarvex {

using Json = nlohmann::json;

// Parses one JSON text (RFC 8259, UTF-8, white space around it allowed). The error is a short
// English description with the byte offset.
std::expected<Json, std::string> parse_json(std::string_view text);

// Serialises compactly; strings keep non-ASCII characters as they are.
std::string to_json_text(const Json& value);
void append_json(std::string& out, const Json& value);

// Appends `text` (valid UTF-8) as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// The JSON text of one string value.
std::string json_string(std::string_view text);

}  // namespace sarvex
