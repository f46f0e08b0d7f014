/*
 * Derives a dialog's default extension and glob patterns from its file filters.
 */
#include "bridge/app_handle.h"

namespace sarvex {

std::optional<std::string> default_extension(const DialogRequest& request) {
  if (request.filters.empty() || request.filters.front().extensions.empty()) return std::nullopt;
  const std::string& first = request.filters.front().extensions.front();
  // A bare "*" names no extension that could be appended.
  if (first.empty() || first == "*") return std::nullopt;
  return first;
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  // "png" becomes "*.png", but "*" stays, since "*.*" would demand a dot.
  for (const std::string& extension : filter.extensions) patterns.push_back(extension == "*" ? "*" : "*." + extension);
  return patterns;
}

}  // namespace sarvex
