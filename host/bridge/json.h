// The JSON value type of the bridge, with a reader and writer fast on large strings.
//
// nlohmann::json holds the values; its own lexer and serializer handle strings one character at a
// time (about a second for a 64 MiB string), so text crossing the bridge goes through these.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sarvex {

using Json = nlohmann::json;

// Parses one JSON text (RFC 8259, UTF-8, white space around it allowed). The error is a short
// English description with the byte offset.
std::expected<Json, std::string> parse_json(std::string_view text);

// Texts left where they lie rather than copied into a value, by the key of the member they are.
using TextViews = std::map<std::string, std::string_view, std::less<>>;

// Parses a call's arguments as the bridge's web-process side sends them, with their large texts
// outside the JSON, one after the other in `texts`. A string value (not a key) that starts with a
// NUL refers to them: a NUL and a decimal length stands for the next that many bytes of the texts,
// which must be valid UTF-8 and end on a character's boundary; a NUL and a NUL, for the rest of
// the string (so that a short string may still start with a NUL). Every byte of the texts belongs
// to exactly one string.
//
// With `top_level`, a member of the arguments' object whose value refers to a text gets no value:
// that text is put in `top_level` under the member's key instead, left where it lies in `texts`
// (a repeated key keeps its last value, wherever that is).
std::expected<Json, std::string> parse_json_with_texts(std::string_view json, std::string_view texts,
                                                       TextViews* top_level = nullptr);

// Serialises compactly; strings keep non-ASCII characters as they are.
std::string to_json_text(const Json& value);
void append_json(std::string& out, const Json& value);

// Appends `text` (valid UTF-8) as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// The JSON text of one string value.
std::string json_string(std::string_view text);

}  // namespace sarvex
