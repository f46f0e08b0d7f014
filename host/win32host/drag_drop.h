// Files dragged onto the main window's webview. The engine takes the drop itself and gives the
// page the standard drag events; what the host adds is the guard that keeps a dropped file from
// replacing the page.
#pragma once

#include <string_view>

#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// Whether a navigation to `uri` opens a local file (a file: URL, in any case).
bool is_file_navigation(std::string_view uri);

// Turns away navigations of `webview`'s page to file: URLs: the engine opens a file dropped on a
// page that has no drop handler in place of the page. Every other navigation goes on as before.
HRESULT block_file_navigations(webview2::ICoreWebView2* webview);

}  // namespace sarvex::win32host
