// Downloads of the main window's page. Nothing is saved without the user: a download that the
// site's page starts in the main document asks where to save it with the save dialog (the name the
// engine suggests, in the user's Downloads folder), as on every platform (webhost/logic/downloads.h);
// one from a frame or from another origin is refused. The engine's own download UI never shows.
#pragma once

#include <windows.h>

#include <string_view>

#include "bridge/app_handle.h"
#include "platform/win32/com.h"
#include "win32host/frames.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// Follows the downloads of `webview` for as long as `events` holds the handler (an engine without
// the event, before ICoreWebView2_4, has none to follow). `app` (its dialog service and the main
// window) and `frames` outlive `events`.
HRESULT connect_downloads(com::Subscriptions& events, webview2::ICoreWebView2* webview, HWND window,
                          const AppHandle* app, std::string_view site, const Frames* frames);

}  // namespace sarvex::win32host
