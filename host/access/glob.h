// Glob patterns for window and webview labels: "*" any run, "?" one character, "[abc]", "[a-z]"
// and "[!a-z]" one character of (or not of) a set; "\" escapes the next character. Labels are
// compared byte by byte.
#pragma once

#include <string_view>

namespace sarvex::access {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace sarvex::access
