// URLs as a browser reads them: the WHATWG basic URL parser (absolute URLs, no base URL) and the
// href serialisation. The access rules compare a page's URL only after this parsing, so that
// "HTTPS://Velkrand.Example:443/" and "https://velkrand.example/" are one page, and
// "https://velkrand.example.evil.org/" or "https://evil.org\@velkrand.example/" are not what a
// prefix test would make of them.
//
// Hosts: ASCII domains are lower-cased, full-width dots and full-width ASCII forms are mapped,
// percent-encoded host bytes decoded, IPv4 number forms and IPv6 canonicalised. A domain that
// still holds a non-ASCII code point after that mapping would need the full IDNA tables
// (UTS 46 mapping and Punycode encoding); it is refused instead, so such a URL matches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvex::access {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, "1.2.3.4", "[::1]", opaque host, or ""
  std::optional<std::uint16_t> port;  // none when absent or equal to the scheme's default port
  bool opaque_path = false;           // "data:text/plain,x": the path is one opaque string
  std::vector<std::string> path;      // path segments; the single opaque string if opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute URL; nothing when the standard's parser returns failure (relative URLs
// included, since there is no base URL).
std::optional<Url> parse_url(std::string_view input);

// The URL's serialisation (its href).
std::string href(const Url& url);

// The URL's origin as the engine serialises it in a request's Origin header: scheme "://" host,
// then ":" port when it is not the scheme's default ("https://[::1]:8443", "app://localhost").
// Nothing for a URL without a host (about:blank, data:), whose origin is opaque.
std::optional<std::string> origin_of(const Url& url);

// The path as a string: the opaque path, or "/" before each segment.
std::string pathname(const Url& url);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser: a serialised host, or nothing on failure. `opaque` for non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace sarvex::access
