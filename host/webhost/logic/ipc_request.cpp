#include "webhost/logic/ipc_request.h"

#include <glib.h>


namespace sarvex::webhost {

std::optional<std::string> command_key_of(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::string_view escaped = path.substr(1);
  if (escaped.find('/') != std::string_view::npos) return std::nullopt;
  // Bytes, not a C string: a name holding NUL is still a name, refused by the access table.
  GBytes* bytes = g_uri_unescape_bytes(escaped.data(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string key(data ? data : "", size);
  g_bytes_unref(bytes);
  return key;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace sarvex::webhost
