/*
 * Answers requests for the app scheme from the files embedded in the program.
 * register_asset_scheme() installs serve_asset() on the web context; it gives each request's path
 * to assets::answer_local_request(), with decompress() as the unpacking step, and finishes the
 * request with the status, type and body that come back. The App is registered as a borrowed
 * pointer, so it has to outlive the requests.
 */
#include "webhost/asset_scheme.h"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "assets/local_files.h"
#include "webhost/app.h"
#include "webhost/logic/local_origin.h"
#include "webhost/scheme_response.h"

namespace sarvex::webhost {
namespace {

// This program embeds its files Brotli-compressed.
std::optional<std::string> decompress(const assets::EmbeddedFile& file) {
  if (file.packing != assets::Packing::brotli) return std::nullopt;
  // `size` goes in as the room available and comes out as the bytes written. A stream longer than
  // file.size does not decode successfully, and a shorter one fails the size comparison.
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  if (file.size == 0) return out;
  if (BrotliDecoderDecompress(file.packed.size(), file.packed.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return std::nullopt;
  }
  return out;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  assets::LocalAnswer answer = assets::answer_local_request(app.context.files, app.context.config.security.csp,
                                                            webkit_uri_scheme_request_get_path(request), decompress);
  SoupHeadersPtr headers;
  // Without a policy `headers` stays null and finish_request() gets no header set from here.
  if (answer.csp) {
    headers = response_headers();
    soup_message_headers_append(headers.get(), "Content-Security-Policy", answer.csp->c_str());
  }
  finish_request(request, answer.status, answer.content_type.c_str(), std::move(answer.body), std::move(headers));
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
