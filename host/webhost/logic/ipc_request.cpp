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

}  // namespace sarvex::webhost
