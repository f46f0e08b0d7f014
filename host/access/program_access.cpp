#include "access/program_access.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "commands/dispatch.h"

#ifndef SARVEX_SITE
#error "SARVEX_SITE must be defined by the build"
#endif

namespace sarvex::access {
namespace {

// "read_text_file" -> "read-text-file"
std::string permission_word(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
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

// The program grants what its dispatcher handles: both come from the one command table.
const std::vector<std::string>& program_commands() {
  static const std::vector<std::string> commands(program_command_names().begin(), program_command_names().end());
  return commands;
}

PermissionManifest program_manifest() {
  PermissionManifest manifest{.name = "sarvex"};
  add_allow_deny(manifest, program_commands());
  return manifest;
}

PermissionManifest dialog_manifest() {
  PermissionManifest manifest{.name = "dialog", .plugin = "dialog"};
  // "confirm" and "ask" (the page's window.confirm) have permissions, outside the default set.
  add_allow_deny(manifest, {"message", "save", "open", "confirm", "ask"});
  manifest.default_set = allows_of({"message", "save", "open"});
  return manifest;
}

std::vector<PermissionManifest> host_manifests() {
  // Only the built-ins that the host serves: the application's identity, its window list, and
  // events (listeners, and emit to the page's own listeners).
  std::vector<PermissionManifest> areas = {
      host_area("app", {"name", "version", "identifier"}),
      host_area("event", {"listen", "unlisten", "emit"}),
      host_area("window", {"list"}),
  };
  PermissionManifest host{.name = "host"};
  host.default_set.emplace();
  for (const PermissionManifest& area : areas) host.default_set->push_back({area.name, "default"});
  areas.insert(areas.begin(), std::move(host));
  return areas;
}

std::vector<PermissionManifest> all_manifests() {
  std::vector<PermissionManifest> manifests = host_manifests();
  manifests.push_back(dialog_manifest());
  manifests.push_back(program_manifest());
  return manifests;
}

RuleSet main_rule_set(std::string_view site) {
  RuleSet rules{
      .name = "main-window",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = {std::string(site) + "/*"},
      .permissions = {{"host", "default"}, {"dialog", "default"}},
  };
  for (PermissionRef ref : allows_of(program_commands())) {
    ref.source = "sarvex";
    rules.permissions.push_back(std::move(ref));
  }
  return rules;
}

std::expected<AccessTable, std::string> make_program_access_table(std::string_view site) {
  const std::array<RuleSet, 1> rule_sets = {main_rule_set(site)};
  return resolve_access_table(rule_sets, all_manifests());
}

std::string_view program_site() { return SARVEX_SITE; }

const AccessTable& program_access_table() {
  static const AccessTable table = [] {
    auto resolved = make_program_access_table(program_site());
    if (!resolved) {
      // The rules are constants of the build: this is a defect of the build, caught by the tests.
      std::fprintf(stderr, "sarvex: the access rules do not resolve: %s\n", resolved.error().c_str());
      std::abort();
    }
    return std::move(*resolved);
  }();
  return table;
}

}  // namespace sarvex::access
