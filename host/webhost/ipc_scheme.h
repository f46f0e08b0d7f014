// The scheme transport, built into test programs only as the baseline the bridge's transport is
// measured against: each call is a POST to ipc://localhost/COMMAND; it passes the same access
// check, waits for its turn (its body is read asynchronously), and is routed like any call; the
// reply finishes the request.
#pragma once

#include <string>

namespace sarvex::webhost {

struct App;

// Registers the scheme on the app's web context, with `key` (hex) as the scheme's own key, which
// pages can read (not the bridge's). Returns the page script that defines
// window.__SARVEX_SCHEME__.invoke, the same call over the scheme, for every page at document start.
std::string register_ipc_scheme(App& app, std::string key);

}  // namespace sarvex::webhost
