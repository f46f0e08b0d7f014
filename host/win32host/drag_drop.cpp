#include "win32host/drag_drop.h"

#include <string>

#include "text/utf.h"
#include "win32host/com_callback.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

using NavigationStarting = ComCallback<wv::ICoreWebView2NavigationStartingEventHandler, wv::ICoreWebView2*,
                                       wv::ICoreWebView2NavigationStartingEventArgs*>;

HRESULT navigation_starting(wv::ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)) || !uri) return S_OK;
  const bool file = is_file_navigation(text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(uri))));
  CoTaskMemFree(uri);
  if (file) args->put_Cancel(TRUE);
  return S_OK;
}

}  // namespace

bool is_file_navigation(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i] >= 'A' && uri[i] <= 'Z' ? static_cast<char>(uri[i] + ('a' - 'A')) : uri[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

HRESULT block_file_navigations(wv::ICoreWebView2* webview) {
  auto* handler = new NavigationStarting(
      [](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) { return navigation_starting(args); });
  wv::EventRegistrationToken token;
  const HRESULT step = webview->add_NavigationStarting(handler, &token);
  handler->Release();
  return step;
}

}  // namespace sarvex::win32host
