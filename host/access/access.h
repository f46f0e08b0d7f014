// The access rules: permission manifests, rule sets, the access table resolved from them once,
// and the check that every command call passes before it is dispatched.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/grant.h"

namespace sarvex::access {

// Names a permission or a permission set of a manifest: `id` "default" is the manifest's default
// set. An empty `source` inside a manifest means that same manifest.
struct PermissionRef {
  std::string source;
  std::string id;
};

// What one permission allows and denies: command names of its source.
struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::string name;    // the source's name, as rule sets refer to it
  std::string plugin;  // empty: commands keyed by their plain name; else "PLUGIN.COMMAND"
  std::optional<std::vector<PermissionRef>> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<PermissionRef>> permission_sets;
};

struct RuleSet {
  std::string name;
  std::vector<std::string> windows;       // glob patterns of window labels
  std::vector<std::string> webviews;      // glob patterns of webview labels
  bool local = false;                     // pages served by the host itself
  std::vector<std::string> remote_urls;   // URL patterns of remote pages
  std::vector<PermissionRef> permissions;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Command key -> grants. Scopes are not modelled: no permission of the program defines one.
struct AccessTable {
  GrantMap allowed;
  GrantMap denied;
};

// Resolves the rule sets against the manifests. Each rule set gives every command that its
// permissions allow (or deny) one grant for local pages, if it allows them, then one per remote
// URL pattern. Fails on a reference to an unknown source or permission, or a bad URL pattern.
std::expected<AccessTable, std::string> resolve_access_table(std::span<const RuleSet> rule_sets,
                                                             std::span<const PermissionManifest> manifests);

// Where a call comes from: a page of the host itself, or a remote page with its full URL.
struct CallerOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url;  // remote only

  static CallerOrigin local() { return {}; }
  static CallerOrigin remote(std::string page_url) { return {Kind::remote, std::move(page_url)}; }
};

// The matching grants (all of them, in table order), or the refusal text
// "Command KEY not allowed by ACL". A matching denied grant refuses the call whatever allows it.
std::expected<std::vector<CommandGrant>, std::string> check_access(const AccessTable& table,
                                                                   std::string_view command_key,
                                                                   std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   const CallerOrigin& origin);

std::string access_refusal_text(std::string_view command_key);

// The area of a call: "NAME.COMMAND" is command COMMAND of area NAME (non-empty NAME and
// COMMAND); anything else is one of the program's own commands.
struct CommandRoute {
  enum class Target { program, plugin };
  Target target = Target::program;
  std::string plugin;   // plugin routes only
  std::string command;  // the plugin's command, or the whole key for the program
};
CommandRoute route_command(std::string_view command_key);

}  // namespace sarvex::access
