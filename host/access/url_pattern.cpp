/*
 * Turns a pattern string into one text pattern per URL component and tests parsed URLs against
 * them. make_url_pattern cuts the string from left to right, and each cut removes its prefix so
 * that the next step starts at its own delimiter. Literal protocols and hosts go through the URL
 * parser and are then escaped, while path, search and hash are only checked by tokenize.
 * component_matches tokenizes the stored text again at each match, so making and matching share
 * one syntax.
 */
#include "access/url_pattern.h"

#include <vector>

namespace sarvex::access {
namespace {

constexpr std::string_view kSyntax = "\\*:(){}?+";

// A component pattern as a list of tokens: a literal byte, or a wildcard.
struct Token {
  bool wildcard = false;
  char literal = 0;
};

std::expected<std::vector<Token>, std::string> tokenize(std::string_view pattern) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (++i == pattern.size()) return std::unexpected("a pattern ends with an escape");
      // The escaped byte is stored as a literal whatever it is, so "\*" stands for a star and not
      // a wildcard.
      tokens.push_back({false, pattern[i]});
    } else if (c == '*') {
      tokens.push_back({true, 0});
    } else if (kSyntax.find(c) != std::string_view::npos) {
      return std::unexpected(std::string("unsupported pattern syntax '") + c + "' in \"" + std::string(pattern) + "\"");
    } else {
      tokens.push_back({false, c});
    }
  }
  return tokens;
}

// Undoes tokenize for literal text: the host "[::1]" becomes "[\:\:1]". Without the backslashes
// its colons would be refused as syntax and the component would match nothing.
std::string escape(std::string_view literal) {
  std::string out;
  for (const char c : literal) {
    if (kSyntax.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool has_wildcard(std::string_view text) { return text.find('*') != std::string_view::npos; }

// A literal component is canonicalised; one with a wildcard is kept as written, once its syntax
// is known to be supported.
std::expected<std::string, std::string> checked(std::string_view pattern) {
  if (auto tokens = tokenize(pattern); !tokens) return std::unexpected(tokens.error());
  return std::string(pattern);
}

}  // namespace

bool component_matches(std::string_view pattern, std::string_view value) {
  const auto tokens = tokenize(pattern);
  // UrlPattern's fields can be set directly, so a malformed component can arrive here; it matches
  // nothing.
  if (!tokens) return false;
  // Greedy matching with backtracking to the last wildcard: linear in practice, never recursive.
  std::size_t t = 0, v = 0;
  std::size_t star = std::string_view::npos, star_v = 0;
  while (v < value.size()) {
    if (t < tokens->size() && !(*tokens)[t].wildcard && (*tokens)[t].literal == value[v]) {
      ++t;
      ++v;
    } else if (t < tokens->size() && (*tokens)[t].wildcard) {
      // The wildcard starts out empty; its place is remembered so that it can grow later.
      star = t++;
      star_v = v;
    } else if (star != std::string_view::npos) {
      // The last wildcard takes one more byte and the rest is retried. With "*ab" on "aab", the
      // first "a" matches but "b" meets "a"; the wildcard then takes one byte and "ab" matches
      // from index 1.
      t = star + 1;
      v = ++star_v;
    } else {
      return false;
    }
  }
  while (t < tokens->size() && (*tokens)[t].wildcard) ++t;
  // The value is used up, so a literal still waiting means no match: "ab" fails on "a".
  return t == tokens->size();
}

std::expected<UrlPattern, std::string> make_url_pattern(std::string_view text) {
  const std::string original(text);
  const auto fail = [&](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + original + "\": " + std::string(why));
  };
  UrlPattern pattern;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return fail("no protocol");
  const std::string_view protocol = text.substr(0, scheme_end);
  text.remove_prefix(scheme_end + 3);
  bool special = false;
  if (has_wildcard(protocol)) {
    auto p = checked(protocol);
    if (!p) return fail(p.error());
    pattern.protocol = *p;
  } else {
    const auto url = parse_url(std::string(protocol) + "://x/");
    // A shorter scheme means the parser stopped early or stripped something: "a:b" would parse as
    // scheme "a", size 1 against 3, and is refused.
    if (!url || url->scheme.size() != protocol.size()) return fail("bad protocol");
    pattern.protocol = escape(url->scheme);
    special = is_special_scheme(url->scheme);
  }

  const std::size_t authority_end = text.find_first_of("/?#");
  const std::string_view authority = text.substr(0, authority_end);
  text.remove_prefix(authority.size());
  if (authority.find('@') != std::string_view::npos) return fail("user information is not supported");
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:8443" has one.
  const bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string_view host = authority.substr(0, has_port ? colon : authority.size());
  const std::string_view port = has_port ? authority.substr(colon + 1) : std::string_view();
  if (host.empty()) return fail("no host");
  if (has_wildcard(host)) {
    auto h = checked(host);
    if (!h) return fail(h.error());
    pattern.hostname = *h;
  } else {
    const auto canonical = parse_host(host, !special);
    if (!canonical) return fail("bad host");
    pattern.hostname = escape(*canonical);
  }
  if (port == "*") {
    pattern.port = "*";
  } else if (!port.empty()) {
    // The length limit keeps std::stoul in range, and the digit test excludes signs and spaces,
    // which it would accept. "99999" passes here and fails the range check below.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return fail("bad port");
    const unsigned value = static_cast<unsigned>(std::stoul(std::string(port)));
    if (value > 65535) return fail("bad port");
    pattern.port = default_port(pattern.protocol) == value ? "" : std::to_string(value);
  } else {
    pattern.port = "";
  }

  const std::size_t path_end = text.find_first_of("?#");
  std::string_view path = text.substr(0, path_end);
  text.remove_prefix(path.size());
  // The parser gives a special URL without a path the path "/", so the pattern follows; other
  // schemes keep an empty path, which matches only an empty one.
  if (path.empty() && special) path = "/";
  auto p = checked(path);
  if (!p) return fail(p.error());
  pattern.pathname = *p;
  if (text.starts_with('?')) {
    const std::size_t hash = text.find('#');
    // The count leaves out the "?": in "?a=1#top" the hash is at 4, so three bytes, "a=1", are
    // taken.
    auto s = checked(text.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    if (!s) return fail(s.error());
    pattern.search = *s;
    text.remove_prefix(hash == std::string_view::npos ? text.size() : hash);
  }
  if (text.starts_with('#')) {
    auto h = checked(text.substr(1));
    if (!h) return fail(h.error());
    pattern.hash = *h;
  }
  return pattern;
}

bool url_matches(const UrlPattern& pattern, const Url& url) {
  // Absent parts compare as empty text, so an empty search pattern accepts both no query and an
  // empty one.
  return component_matches(pattern.protocol, url.scheme) && component_matches(pattern.username, url.username) &&
         component_matches(pattern.password, url.password) &&
         component_matches(pattern.hostname, url.host.value_or("")) &&
         component_matches(pattern.port, url.port ? std::to_string(*url.port) : std::string()) &&
         component_matches(pattern.pathname, pathname(url)) &&
         component_matches(pattern.search, url.query.value_or("")) &&
         component_matches(pattern.hash, url.fragment.value_or(""));
}

bool url_matches(const UrlPattern& pattern, std::string_view url_text) {
  const auto url = parse_url(url_text);
  return url && url_matches(pattern, *url);
}

}  // namespace sarvex::access
