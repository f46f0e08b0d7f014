#include "win32host/local_origin.h"

#include <shlwapi.h>  // SHCreateMemStream

#include <memory>

#include "access/url.h"
#include "assets/local_files.h"
#include "win32host/com_callback.h"
#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

// Every request of the local origin, of every kind (documents, scripts, fetches).
constexpr wchar_t kLocalOriginFilter[] = L"http://app.localhost/*";

using ResourceRequested = ComCallback<wv::ICoreWebView2WebResourceRequestedEventHandler, wv::ICoreWebView2*,
                                      wv::ICoreWebView2WebResourceRequestedEventArgs*>;

std::string request_uri(wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<wv::ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.receive())) || !request) return {};
  return engine_string(request.get(), &wv::ICoreWebView2WebResourceRequest::get_Uri);
}

// The response headers in the engine's form: "Name: value" lines separated by CR LF.
std::wstring header_lines(const assets::LocalAnswer& answer) {
  std::wstring lines = L"Content-Type: " + wide(answer.content_type);
  if (answer.csp) lines += L"\r\nContent-Security-Policy: " + wide(*answer.csp);
  return lines;
}

HRESULT answer_request(wv::ICoreWebView2Environment* environment, std::span<const assets::EmbeddedFile> files,
                       std::optional<std::string_view> csp, wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
  const auto path = local_origin_path(request_uri(args));
  if (!path) return S_OK;  // not ours: the engine goes on as without us
  const assets::LocalAnswer answer = assets::answer_local_request(files, csp, *path, assets::stored_bytes);
  IStream* content =
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size()));
  if (!content) return E_OUTOFMEMORY;
  ComRef<wv::ICoreWebView2WebResourceResponse> response;
  HRESULT made =
      environment->CreateWebResourceResponse(content, answer.status, answer.status == 200 ? L"OK" : L"Not Found",
                                             header_lines(answer).c_str(), response.receive());
  content->Release();
  if (SUCCEEDED(made)) made = args->put_Response(response.get());
  return made;
}

}  // namespace

std::optional<std::string> local_origin_path(std::string_view uri) {
  const auto parsed = access::parse_url(uri);
  const auto origin = parsed ? access::origin_of(*parsed) : std::nullopt;
  if (!origin || *origin != kLocalOrigin || !parsed->username.empty() || !parsed->password.empty()) {
    return std::nullopt;
  }
  return access::pathname(*parsed);
}

HRESULT serve_local_origin(wv::ICoreWebView2* webview, wv::ICoreWebView2Environment* environment,
                           std::span<const assets::EmbeddedFile> files, std::optional<std::string_view> csp) {
  HRESULT step = webview->AddWebResourceRequestedFilter(kLocalOriginFilter, wv::kWebResourceContextAll);
  if (FAILED(step)) return step;
  environment->AddRef();  // released with the handler
  const std::shared_ptr<wv::ICoreWebView2Environment> maker(
      environment, [](wv::ICoreWebView2Environment* held) { held->Release(); });
  auto* handler = new ResourceRequested(
      [maker, files, csp](wv::ICoreWebView2*, wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer_request(maker.get(), files, csp, args);
      });
  wv::EventRegistrationToken token;
  step = webview->add_WebResourceRequested(handler, &token);
  handler->Release();
  return step;
}

}  // namespace sarvex::win32host
