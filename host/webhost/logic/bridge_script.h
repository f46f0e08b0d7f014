// The page side of the command bridge: the script added to every frame at document start.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "webhost/host.h"

namespace sarvex::webhost {

// Defines window.__SARVEX__.core.invoke(cmd, args) -> Promise, which resolves with the success
// value or rejects with the error string itself, and one module per plugin that has an API module
// (window.__SARVEX__.event, window.__SARVEX__.dialog). `key` (hex) is the per-run bridge key.
std::string bridge_script(std::string_view key, std::span<const Plugin> plugins);

// Defines window.__SARVEX_SCHEME__.invoke, the same call over the host's ipc scheme: the baseline
// that test builds keep for measurements.
std::string scheme_bridge_script(std::string_view key);

}  // namespace sarvex::webhost
