/*
 * Looks a request path up in the embedded files and builds the whole answer, leaving decompression
 * to the host's unpack function; stored_bytes is such a function for uncompressed files.
 */
#include "assets/local_files.h"

namespace sarvex::assets {

LocalAnswer answer_local_request(std::span<const EmbeddedFile> files, std::optional<std::string_view> csp,
                                 std::string_view path, Unpack unpack) {
  const std::string_view wanted = path.empty() || path == "/" ? std::string_view("/index.html") : path;
  for (const EmbeddedFile& file : files) {
    if (file.path != wanted) continue;
    auto bytes = unpack(file);
    // Leaving the loop leads to the 404 below, which carries no policy header.
    if (!bytes) break;
    LocalAnswer answer{.status = 200, .content_type = std::string(file.mime_type), .body = std::move(*bytes)};
    if (answer.content_type.starts_with("text/")) answer.content_type += "; charset=utf-8";
    if (csp) answer.csp = std::string(*csp);
    return answer;
  }
  return LocalAnswer{.status = 404,
                     .content_type = "text/plain; charset=utf-8",
                     .body = "404 Not Found: " + std::string(wanted) + "\n"};
}

std::optional<std::string> stored_bytes(const EmbeddedFile& file) {
  // An empty file has both sizes 0 and yields an empty string, which still counts as success.
  if (file.packing != Packing::stored || file.packed.size() != file.size) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(file.packed.data()), file.size);
}

}  // namespace sarvex::assets
