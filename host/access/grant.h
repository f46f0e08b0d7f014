// One entry of the access table: which calling page and window a command is allowed from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/url_pattern.h"

namespace sarvex {

struct CommandGrant {
  enum class Context { local, remote };
  Context context = Context::local;
  access::UrlPattern url_pattern;    // remote grants only: the pattern the page's URL must match
  std::vector<std::string> windows;  // glob patterns of window labels
  std::vector<std::string> webviews; // glob patterns of webview labels
  std::optional<std::string> scope;  // no command defines a scope yet
};

}  // namespace sarvex
