#include "access/program_access.h"

#include <algorithm>
#include <array>

namespace sarvex::access {
namespace {

constexpr std::string_view kDialogArea = "dialog";

// "read_text_file" -> "read-text-file"
std::string permission_word(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// The commands of one area: the names "AREA.COMMAND" without their area; the area "" gives the
// program's own commands, whose names hold no dot.
std::vector<std::string> commands_of(CallNames calls, std::string_view area) {
  std::vector<std::string> commands;
  for (std::string_view name : calls) {
    const CommandRoute route = route_command(name);
    if (route.plugin == area) commands.push_back(route.command);
  }
  return commands;
}

// The areas of the host's built-ins, in the order their first call is named.
std::vector<std::string> host_areas(CallNames calls) {
  std::vector<std::string> areas;
  for (std::string_view name : calls) {
    const CommandRoute route = route_command(name);
    if (route.target != CommandRoute::Target::plugin || route.plugin == kDialogArea) continue;
    if (std::ranges::find(areas, route.plugin) == areas.end()) areas.push_back(route.plugin);
  }
  return areas;
}

// An allow- and a deny- permission for each command.
void add_allow_deny(PermissionManifest& manifest, const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    manifest.permissions["allow-" + permission_word(command)] = Permission{{command}, {}};
    manifest.permissions["deny-" + permission_word(command)] = Permission{{}, {command}};
  }
}

std::vector<PermissionRef> allows_of(const std::vector<std::string>& commands) {
  std::vector<PermissionRef> refs;
  for (const std::string& command : commands) refs.push_back({"", "allow-" + permission_word(command)});
  return refs;
}

// A built-in area of the host: its commands, all of them in its default set.
PermissionManifest host_area(std::string plugin, const std::vector<std::string>& commands) {
  PermissionManifest manifest{.name = "host-" + plugin, .plugin = plugin};
  add_allow_deny(manifest, commands);
  manifest.default_set = allows_of(commands);
  return manifest;
}

}  // namespace

PermissionManifest program_manifest(CallNames calls) {
  PermissionManifest manifest{.name = "sarvex"};
  add_allow_deny(manifest, commands_of(calls, ""));
  return manifest;
}

PermissionManifest dialog_manifest(CallNames calls) {
  PermissionManifest manifest{.name = std::string(kDialogArea), .plugin = std::string(kDialogArea)};
  const std::vector<std::string> served = commands_of(calls, kDialogArea);
  add_allow_deny(manifest, served);
  // "confirm" and "ask" (the page's window.confirm) have permissions, outside the default set.
  add_allow_deny(manifest, {"confirm", "ask"});
  manifest.default_set = allows_of(served);
  return manifest;
}

std::vector<PermissionManifest> host_manifests(CallNames calls) {
  // Only the built-ins that the host serves.
  std::vector<PermissionManifest> areas;
  for (const std::string& area : host_areas(calls)) areas.push_back(host_area(area, commands_of(calls, area)));
  PermissionManifest host{.name = "host"};
  host.default_set.emplace();
  for (const PermissionManifest& area : areas) host.default_set->push_back({area.name, "default"});
  areas.insert(areas.begin(), std::move(host));
  return areas;
}

std::vector<PermissionManifest> all_manifests(CallNames calls) {
  std::vector<PermissionManifest> manifests = host_manifests(calls);
  manifests.push_back(dialog_manifest(calls));
  manifests.push_back(program_manifest(calls));
  return manifests;
}

RuleSet main_rule_set(std::string_view site, CallNames calls) {
  RuleSet rules{
      .name = "main-window",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = {std::string(site) + "/*"},
      .permissions = {{"host", "default"}, {"dialog", "default"}},
  };
  for (PermissionRef ref : allows_of(commands_of(calls, ""))) {
    ref.source = "sarvex";
    rules.permissions.push_back(std::move(ref));
  }
  return rules;
}

std::expected<AccessTable, std::string> make_program_access_table(std::string_view site, CallNames calls) {
  const std::array<RuleSet, 1> rule_sets = {main_rule_set(site, calls)};
  return resolve_access_table(rule_sets, all_manifests(calls));
}

}  // namespace sarvex::access
