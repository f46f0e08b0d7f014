// The arguments of a call as its transport carried them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bridge/call.h"

namespace sarvex::webhost {

// JSON text (none: "{}"), or raw bytes when `bytes`. The error is the reply's text.
std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes);

// The bridge's JSON and, apart, its large texts (parse_json_with_texts): those of the argument
// object's own members stay where they lie and go to `shared`. The error is the reply's text.
std::expected<CallArgs, std::string> call_args_with_texts(std::string_view json, std::string_view texts,
                                                          TextViews& shared);

}  // namespace sarvex::webhost
