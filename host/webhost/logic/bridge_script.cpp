#include "webhost/logic/bridge_script.h"

#include "bridge/json.h"

namespace sarvex::webhost {

// The bridge's own scripts, embedded from scripts/*.js at build time.
extern const std::string_view kWorldScript;
extern const std::string_view kPageScript;

namespace {

// Where the page script takes the plugins' modules.
constexpr std::string_view kModulesMarker = "/* plugin modules */";

}  // namespace

std::string bridge_world_script() { return std::string(kWorldScript); }

std::string bridge_page_script(std::span<const Plugin> plugins) {
  const std::size_t marker = kPageScript.find(kModulesMarker);
  std::string script(kPageScript.substr(0, marker));
  for (const Plugin& plugin : plugins) {
    if (plugin.api_module.empty()) continue;
    script.append(json_string(plugin.name)).append(": freeze((").append(plugin.api_module).append(")),\n");
  }
  script.append(kPageScript.substr(marker + kModulesMarker.size()));
  return script;
}

}  // namespace sarvex::webhost
