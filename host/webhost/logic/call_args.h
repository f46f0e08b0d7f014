// The arguments of a call as its transport carried them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bridge/call.h"

namespace sarvex::webhost {

// JSON text (none: "{}"), or raw bytes when `bytes`. The error is the reply's text.
std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes);

}  // namespace sarvex::webhost
