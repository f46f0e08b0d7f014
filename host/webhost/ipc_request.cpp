/*
 * Reduces a URL to its origin and a request path to a command name, and compares two keys. The
 * functions share no state, and input that cannot be parsed gives nullopt.
 */
#include "webhost/ipc_request.h"

#include <glib.h>


namespace sarvex::webhost {

std::optional<std::string> origin_of(std::string_view url) {
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<std::string> origin;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme && host && *host) {
    std::string lower_scheme(scheme);
    for (char& c : lower_scheme) c = static_cast<char>(g_ascii_tolower(c));
    gchar* lower_host = g_ascii_strdown(host, -1);
    origin = lower_scheme + "://" + lower_host;
    g_free(lower_host);
    const int port = g_uri_get_port(uri);
    const bool default_port = port < 0 || (lower_scheme == "https" && port == 443) || (lower_scheme == "http" && port == 80);
    if (!default_port) *origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

std::optional<std::string> command_key_of(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::string escaped(path.substr(1));
  // Checked before unescaping, so /a/b is rejected but /a%2Fb yields a/b.
  if (escaped.empty() || escaped.find('/') != std::string::npos) return std::nullopt;
  gchar* key = g_uri_unescape_string(escaped.c_str(), nullptr);
  if (!key) return std::nullopt;
  std::string result(key);
  g_free(key);
  if (result.empty() || result.find('\0') != std::string::npos) return std::nullopt;
  return result;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences accumulate without an early exit, so the time taken does not show where the first
  // mismatch lies.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace sarvex::webhost
