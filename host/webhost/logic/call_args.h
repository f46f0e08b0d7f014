// The arguments of a call as its transport carried them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bridge/call.h"

namespace sarvex::webhost {

// JSON text (none: "{}"), or raw bytes when `bytes`. The error is the reply's text.
std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes);

// The bridge's JSON, whose large texts follow it (parse_json_with_texts). The error is the reply's text.
std::expected<CallArgs, std::string> call_args_with_texts(std::string_view payload);

}  // namespace sarvex::webhost
