// The page side of the command bridge: the script added to every frame at document start.
#pragma once

#include <string>
#include <string_view>

namespace sarvex::webhost {

// Defines window.__SARVEX__.core.invoke(cmd, args) -> Promise, which resolves with the success
// value or rejects with the error string itself. `key` (hex) is the per-run bridge key.
std::string bridge_script(std::string_view key);

}  // namespace sarvex::webhost
