// URL patterns in the form of the URL Pattern standard, restricted to what the access rules use:
// each component is literal text with "*" wildcards (a "*" matches any run of characters, "\"
// escapes the next character). Named groups, regular expressions, optional and repeated parts are
// refused when a pattern is made, so a pattern never means more than it says.
//
// A URL matches when it parses as a URL (see url.h) and each of its components matches the
// pattern's component. The pattern applies to the URL itself, not to its origin: a "blob:" URL
// has the protocol "blob" and never matches an "https" pattern.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "access/url.h"

namespace sarvex::access {

struct UrlPattern {
  std::string protocol = "*";
  std::string username = "*";
  std::string password = "*";
  std::string hostname = "*";
  std::string port = "*";
  std::string pathname = "*";
  std::string search = "*";
  std::string hash = "*";
};

// Makes a pattern from a constructor string "PROTOCOL://HOST[:PORT]/PATH[?SEARCH][#HASH]", as in
// "https://velkrand.example/*". A literal protocol, host and port are canonicalised as the URL
// parser would (lower case, default port left out); components the string leaves out are
// wildcards, except the port, which is the default port (empty) once a host is named.
std::expected<UrlPattern, std::string> make_url_pattern(std::string_view text);

// True when `value` matches one component pattern.
bool component_matches(std::string_view pattern, std::string_view value);

bool url_matches(const UrlPattern& pattern, const Url& url);
bool url_matches(const UrlPattern& pattern, std::string_view url_text);

}  // namespace sarvex::access
