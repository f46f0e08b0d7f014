// The answers of the local origin, the same in every webview host: a request's path is answered
// from the embedded files of the local page and from nothing else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/embedded.h"

namespace sarvex::assets {

struct LocalAnswer {
  int status = 404;                // 200: the file; 404: no embedded file has the path
  std::string content_type;        // "text/…" types name their charset, UTF-8
  std::optional<std::string> csp;  // the Content-Security-Policy header to send, if the program has a policy
  std::string body;
};

// The bytes of an embedded file, or nothing when they cannot be had (a packing the host cannot
// undo, a damaged file). Each host gives its own: only it knows which decoders it links.
using Unpack = std::optional<std::string> (*)(const EmbeddedFile& file);

// The answer for `path`, the request's path without its query: the root serves "/index.html";
// any other path serves the file with exactly that path. A file that cannot be unpacked is
// answered as missing.
LocalAnswer answer_local_request(std::span<const EmbeddedFile> files, std::optional<std::string_view> csp,
                                 std::string_view path, Unpack unpack);

// The bytes of a file kept as it is; nothing for a file of any other packing.
std::optional<std::string> stored_bytes(const EmbeddedFile& file);

}  // namespace sarvex::assets
