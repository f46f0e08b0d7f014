#include "win32host/local_origin.h"

#include <shlwapi.h>  // SHCreateMemStream

#include <memory>

#include "access/url.h"
#include "assets/local_files.h"
#include "platform/win32/com.h"
#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

// Every request of the local origin, of every kind (documents, scripts, fetches), with or without
// a user name or password: the engine matches a filter against the URL as written.
constexpr const wchar_t* kLocalOriginFilters[] = {L"http://app.localhost/*", L"http://*@app.localhost/*"};

std::string request_uri(wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
  com::Ref<wv::ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.receive())) || !request) return {};
  return engine_string(request.get(), &wv::ICoreWebView2WebResourceRequest::get_Uri);
}

// The response headers in the engine's form: "Name: value" lines separated by CR LF.
std::wstring header_lines(const assets::LocalAnswer& answer) {
  std::wstring lines = L"Content-Type: " + wide(answer.content_type);
  if (answer.csp) lines += L"\r\nContent-Security-Policy: " + wide(*answer.csp);
  return lines;
}

// A request of the local origin the embedded files do not answer: one with a user name or
// password, which the program's pages never make.
assets::LocalAnswer refusal() {
  return assets::LocalAnswer{.status = 403, .content_type = "text/plain; charset=utf-8", .body = "Forbidden"};
}

const wchar_t* reason_of(int status) {
  switch (status) {
    case 200: return L"OK";
    case 403: return L"Forbidden";
    default: return L"Not Found";
  }
}

HRESULT answer_request(wv::ICoreWebView2Environment* environment, std::span<const assets::EmbeddedFile> files,
                       std::optional<std::string_view> csp, wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
  const std::string uri = request_uri(args);
  // Not ours: the engine goes on as without us. A request the handler leaves unanswered goes to the
  // network, so every request of the local origin gets an answer below.
  if (!of_local_origin(uri)) return S_OK;
  const auto path = local_origin_path(uri);
  const assets::LocalAnswer answer =
      path ? assets::answer_local_request(files, csp, *path, assets::stored_bytes) : refusal();
  const auto content = com::Ref<IStream>::take(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  if (!content) return E_OUTOFMEMORY;
  com::Ref<wv::ICoreWebView2WebResourceResponse> response;
  HRESULT made = environment->CreateWebResourceResponse(content.get(), answer.status, reason_of(answer.status),
                                                        header_lines(answer).c_str(), response.receive());
  if (SUCCEEDED(made)) made = args->put_Response(response.get());
  return made;
}

HRESULT keep_frames_away(wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
  if (of_local_origin(engine_string(args, &wv::ICoreWebView2NavigationStartingEventArgs::get_Uri))) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

}  // namespace

bool of_local_origin(std::string_view uri) {
  const auto parsed = access::parse_url(uri);
  const auto origin = parsed ? access::origin_of(*parsed) : std::nullopt;
  return origin == kLocalOrigin;
}

std::optional<std::string> local_origin_path(std::string_view uri) {
  const auto parsed = access::parse_url(uri);
  if (!parsed || !of_local_origin(uri) || !parsed->username.empty() || !parsed->password.empty()) return std::nullopt;
  return access::pathname(*parsed);
}

HRESULT serve_local_origin(com::Subscriptions& events, wv::ICoreWebView2* webview,
                           const com::Ref<wv::ICoreWebView2Environment>& environment,
                           std::span<const assets::EmbeddedFile> files, std::optional<std::string_view> csp) {
  HRESULT step = S_OK;
  for (const wchar_t* filter : kLocalOriginFilters) {
    step = webview->AddWebResourceRequestedFilter(filter, wv::kWebResourceContextAll);
    if (FAILED(step)) return step;
  }
  // The engine raises these filters for the main document and frames of its origin only: a frame
  // of another origin would get the local origin from the network. No frame is let show it.
  step = events.keep(com::subscribe(webview, &wv::ICoreWebView2::add_FrameNavigationStarting,
                                    &wv::ICoreWebView2::remove_FrameNavigationStarting, keep_frames_away));
  if (FAILED(step)) return step;
  return events.keep(com::subscribe(
      webview, &wv::ICoreWebView2::add_WebResourceRequested, &wv::ICoreWebView2::remove_WebResourceRequested,
      [environment, files, csp](wv::ICoreWebView2*, wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer_request(environment.get(), files, csp, args);
      }));
}

}  // namespace sarvex::win32host
