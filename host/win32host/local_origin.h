// The local origin of the Windows program: http://app.localhost, in its plain (non-TLS) form,
// answered from the embedded files through the engine's web-resource requests. No request of it
// reaches the network (one with a user name or password is refused, a frame never shows it), and
// no request of another origin is answered from the embedded files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/embedded.h"
#include "platform/win32/com.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

inline constexpr std::string_view kLocalOrigin = "http://app.localhost";

// Whether `uri` is of the local origin, whatever user name or password it carries.
bool of_local_origin(std::string_view uri);

// The path of a request of the local origin, without its query, as the engine normalised it;
// nothing for a request of any other origin, or one that carries a user name or password.
std::optional<std::string> local_origin_path(std::string_view uri);

// Serves the local origin in `webview`, whose environment makes the responses, for as long as
// `events` holds the handlers.
HRESULT serve_local_origin(com::Subscriptions& events, webview2::ICoreWebView2* webview,
                           const com::Ref<webview2::ICoreWebView2Environment>& environment,
                           std::span<const assets::EmbeddedFile> files, std::optional<std::string_view> csp);

}  // namespace sarvex::win32host
