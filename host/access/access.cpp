/*
 * Turns permission references into a table of grants per command key, then decides calls against
 * that table. Resolving walks each rule set's references depth first, collects the keys they
 * reach, and attaches the rule set's grants to each key; the first error ends it and no table is
 * returned. A check looks up the key among the denied grants and then the allowed ones, matching
 * page and labels. The check reads only the finished table, so manifests and rule sets are not
 * consulted again.
 */
#include "access/access.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "access/glob.h"

namespace sarvex::access {
namespace {

// Stops sets that include each other from recursing forever. References in a rule set start at
// depth 0, so depth 16 still resolves and depth 17 is an error.
constexpr int kMaxSetDepth = 16;

// One key found during expansion. The same key can turn up several times through overlapping sets;
// resolve_access_table drops the repeats.
struct Reached {
  std::string key;
  bool denied = false;
};

// The first manifest with the name wins. The pointer refers into the caller's span and is valid
// only as long as that is.
const PermissionManifest* find_manifest(std::span<const PermissionManifest> manifests, std::string_view name) {
  const auto it = std::ranges::find(manifests, name, &PermissionManifest::name);
  return it == manifests.end() ? nullptr : &*it;
}

// Plugin "p" with command "read" gives "p.read"; without a plugin the key is just "read".
// route_command takes such keys apart again, so the separator must stay the same in both.
std::string command_key(const PermissionManifest& manifest, std::string_view command) {
  if (manifest.plugin.empty()) return std::string(command);
  return manifest.plugin + "." + std::string(command);
}

// Expands one reference into the command keys that it allows and denies.
std::expected<void, std::string> expand(const PermissionRef& ref, const PermissionManifest* within,
                                        std::span<const PermissionManifest> manifests, int depth,
                                        std::vector<Reached>& out) {
  if (depth > kMaxSetDepth) return std::unexpected("permission sets nest too deeply at " + ref.id);
  // An inner reference without a source stays in the manifest that holds it. At the top level
  // `within` is null, which is why resolve_access_table refuses an empty source before calling.
  const PermissionManifest* manifest = ref.source.empty() ? within : find_manifest(manifests, ref.source);
  if (!manifest) return std::unexpected("unknown permission source \"" + ref.source + "\"");
  const auto expand_all = [&](const std::vector<PermissionRef>& refs) -> std::expected<void, std::string> {
    for (const PermissionRef& inner : refs)
      if (auto done = expand(inner, manifest, manifests, depth + 1, out); !done) return done;
    return {};
  };
  // Tested before both maps, so a permission or set stored under the id "default" can't be reached
  // by a reference.
  if (ref.id == "default") {
    if (!manifest->default_set) return std::unexpected("\"" + manifest->name + "\" has no default set");
    return expand_all(*manifest->default_set);
  }
  // A permission hides a set of the same id. Its keys take the prefix of the manifest that defines
  // it, even when a set in another manifest refers to it.
  if (const auto it = manifest->permissions.find(ref.id); it != manifest->permissions.end()) {
    for (const std::string& command : it->second.allow) out.push_back({command_key(*manifest, command), false});
    for (const std::string& command : it->second.deny) out.push_back({command_key(*manifest, command), true});
    return {};
  }
  if (const auto it = manifest->permission_sets.find(ref.id); it != manifest->permission_sets.end())
    return expand_all(it->second);
  return std::unexpected("unknown permission \"" + manifest->name + ":" + ref.id + "\"");
}

// A rule set with local pages and two URL patterns gives three grants. With neither, the list is
// empty and its keys enter the table without admitting anyone.
std::expected<std::vector<CommandGrant>, std::string> grants_of(const RuleSet& rules) {
  std::vector<CommandGrant> grants;
  if (rules.local)
    grants.push_back({CommandGrant::Context::local, {}, rules.windows, rules.webviews, std::nullopt});
  for (const std::string& text : rules.remote_urls) {
    auto pattern = make_url_pattern(text);
    if (!pattern) return std::unexpected(pattern.error());
    grants.push_back({CommandGrant::Context::remote, std::move(*pattern), rules.windows, rules.webviews, std::nullopt});
  }
  return grants;
}

// One matching label is enough, either the window's or the webview's. Empty pattern lists match
// nothing.
bool labels_match(const CommandGrant& grant, std::string_view window, std::string_view webview) {
  const auto matches = [](std::string_view label) {
    return [label](const std::string& pattern) { return glob_matches(pattern, label); };
  };
  return std::ranges::any_of(grant.windows, matches(window)) || std::ranges::any_of(grant.webviews, matches(webview));
}

bool context_matches(const CommandGrant& grant, const CallerOrigin& origin, const std::optional<Url>& page) {
  if (grant.context == CommandGrant::Context::local) return origin.kind == CallerOrigin::Kind::local;
  return origin.kind == CallerOrigin::Kind::remote && page && url_matches(grant.url_pattern, *page);
}

}  // namespace

std::expected<AccessTable, std::string> resolve_access_table(std::span<const RuleSet> rule_sets,
                                                             std::span<const PermissionManifest> manifests) {
  AccessTable table;
  // The index keeps rule sets apart, so a key named by two of them collects the grants of both.
  // The flag lets one rule set both allow and deny the same key.
  std::set<std::tuple<std::size_t, std::string, bool>> granted;  // a rule set grants a key once
  for (std::size_t index = 0; index < rule_sets.size(); ++index) {
    const RuleSet& rules = rule_sets[index];
    std::vector<Reached> reached;
    for (const PermissionRef& ref : rules.permissions) {
      if (ref.source.empty()) return std::unexpected("rule set \"" + rules.name + "\" names a permission without its source");
      if (auto done = expand(ref, nullptr, manifests, 0, reached); !done) return std::unexpected(done.error());
    }
    const auto grants = grants_of(rules);
    if (!grants) return std::unexpected(grants.error());
    for (const Reached& r : reached) {
      if (!granted.emplace(index, r.key, r.denied).second) continue;
      auto& list = (r.denied ? table.denied : table.allowed)[r.key];
      list.insert(list.end(), grants->begin(), grants->end());
    }
  }
  return table;
}

// Used for a denied call and for one that no grant covers, so the caller gets the same text in
// both cases.
std::string access_refusal_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::expected<std::vector<CommandGrant>, std::string> check_access(const AccessTable& table,
                                                                   std::string_view command_key,
                                                                   std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   const CallerOrigin& origin) {
  // The page's URL is parsed once; an unparsable URL matches no remote grant.
  const std::optional<Url> page =
      origin.kind == CallerOrigin::Kind::remote ? parse_url(origin.url) : std::optional<Url>();
  const auto matches = [&](const CommandGrant& grant) {
    return context_matches(grant, origin, page) && labels_match(grant, window_label, webview_label);
  };
  // Denied grants are matched against this caller too: a denial for remote pages leaves an allowed
  // local call untouched.
  if (const auto it = table.denied.find(command_key); it != table.denied.end())
    if (std::ranges::any_of(it->second, matches)) return std::unexpected(access_refusal_text(command_key));
  std::vector<CommandGrant> admitted;
  if (const auto it = table.allowed.find(command_key); it != table.allowed.end())
    std::ranges::copy_if(it->second, std::back_inserter(admitted), matches);
  // An unknown key and a key whose grants all fail to match both end here, so a successful result
  // holds at least one grant.
  if (admitted.empty()) return std::unexpected(access_refusal_text(command_key));
  return admitted;
}

CommandRoute route_command(std::string_view command_key) {
  // The program's command names hold no dot, so the first dot marks a plugin's command.
  const std::size_t dot = command_key.find('.');
  // "a.b.c" goes to plugin "a" as command "b.c". With an empty side, as in ".x" or "x.", the whole
  // key is passed on as a program command.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < command_key.size())
    return {CommandRoute::Target::plugin, std::string(command_key.substr(0, dot)),
            std::string(command_key.substr(dot + 1))};
  return {CommandRoute::Target::program, {}, std::string(command_key)};
}

}  // namespace sarvex::access
