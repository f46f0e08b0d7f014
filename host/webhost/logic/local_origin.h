// What the access check trusts besides the access table: the host's own local origin, which marks
// a caller as local, and the comparison of the keys that calls carry.
#pragma once

#include <cstddef>
#include <string_view>

namespace sarvex::webhost {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// Compares two secrets in time independent of where they differ.
inline bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace sarvex::webhost
