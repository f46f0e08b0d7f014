#include "webhost/asset_scheme.h"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "webhost/app.h"
#include "webhost/logic/local_origin.h"
#include "webhost/scheme_response.h"

namespace sarvex::webhost {
namespace {

std::optional<std::string> decompress(const assets::EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  if (file.size == 0) return out;
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return std::nullopt;
  }
  return out;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  for (const assets::EmbeddedFile& file : app.context.files) {
    if (file.path != path) continue;
    if (auto body = decompress(file)) {
      std::string type(file.mime_type);
      if (type.starts_with("text/")) type += "; charset=utf-8";
      SoupHeadersPtr headers;
      if (const auto& csp = app.context.config.security.csp) {
        headers = response_headers();
        soup_message_headers_append(headers.get(), "Content-Security-Policy", std::string(*csp).c_str());
      }
      finish_request(request, 200, type.c_str(), std::move(*body), std::move(headers));
      return;
    }
    break;
  }
  finish_request(request, 404, "text/plain; charset=utf-8", "404 Not Found: " + path + "\n", nullptr);
}

}  // namespace

void register_asset_scheme(App& app) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(app.web_context.get(), scheme.c_str(), serve_asset, &app, nullptr);
  // https pages must not frame the local origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context.get());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace sarvex::webhost
