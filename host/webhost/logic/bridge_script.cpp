/*
 * Hands out the bridge's two scripts as strings; the page script is assembled by splicing each
 * module's API object into a marked place in a fixed text.
 */
#include "webhost/logic/bridge_script.h"

#include "bridge/json.h"
#include "scripts/bridge_page.h"
#include "scripts/bridge_world.h"

namespace sarvex::webhost {
namespace {

// Where the page script takes the modules' API objects.
constexpr std::string_view kModulesMarker = "/* plugin modules */";

}  // namespace

std::string bridge_world_script() { return std::string(scripts::bridge_world); }

std::string bridge_page_script(std::span<const PageModule> modules) {
  const std::string_view page = scripts::bridge_page;
  // The text must hold the marker, as both halves are cut around it.
  const std::size_t marker = page.find(kModulesMarker);
  std::string script(page.substr(0, marker));
  for (const PageModule& module : modules) {
    if (module.api_module.empty()) continue;
    // A module named "event" adds the line "event": freeze((...)), so api_module must be a
    // JavaScript expression.
    script.append(json_string(module.name)).append(": freeze((").append(module.api_module).append(")),\n");
  }
  script.append(page.substr(marker + kModulesMarker.size()));
  return script;
}

}  // namespace sarvex::webhost
