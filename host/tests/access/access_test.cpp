// The access table of the program and the check that every command call passes.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/program_access.h"
#include "config.h"
#include "program/calls.h"

namespace sarvex::access {
namespace {

constexpr const char* kSite = "https://velkrand.example";

// Every call the program answers, as the program passes them to its access rules.
const std::vector<std::string_view>& calls() {
  static const std::vector<std::string_view> names = program::call_names();
  return names;
}

const AccessTable& site_table() {
  static const AccessTable table = [] {
    auto resolved = make_program_access_table(kSite, calls());
    EXPECT_TRUE(resolved) << resolved.error();
    return resolved ? *resolved : AccessTable{};
  }();
  return table;
}

std::set<std::string> keys_of(const GrantMap& map) {
  std::set<std::string> keys;
  for (const auto& [key, grants] : map) keys.insert(key);
  return keys;
}

TEST(AccessTable, HoldsTheProgramDialogAndHostKeys) {
  const std::set<std::string> expected = {
      // the program
      "associate_files", "create_dir", "dir_exists", "list_dir", "open_from_arg", "pick_directory",
      "pick_open_path", "pick_save_path", "read_text_file", "write_text_file",
      // the dialog service's default set
      "dialog.message", "dialog.open", "dialog.save",
      // the host's built-ins
      "app.name", "app.version", "app.identifier", "event.listen",
      "event.unlisten", "event.emit", "window.list",
  };
  EXPECT_EQ(keys_of(site_table().allowed), expected);
  EXPECT_EQ(site_table().allowed.size(), 10u + 3u + 7u);
  EXPECT_TRUE(site_table().denied.empty());
}

TEST(AccessTable, EachKeyHasALocalThenARemoteGrantForMain) {
  for (const auto& [key, grants] : site_table().allowed) {
    ASSERT_EQ(grants.size(), 2u) << key;
    EXPECT_EQ(grants[0].context, CommandGrant::Context::local) << key;
    EXPECT_EQ(grants[1].context, CommandGrant::Context::remote) << key;
    for (const CommandGrant& grant : grants) {
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      EXPECT_FALSE(grant.scope.has_value()) << key;
    }
    const UrlPattern& pattern = grants[1].url_pattern;
    EXPECT_EQ(pattern.protocol, "https");
    EXPECT_EQ(pattern.hostname, "velkrand.example");
    EXPECT_EQ(pattern.port, "");
    EXPECT_EQ(pattern.pathname, "/*");
    EXPECT_EQ(pattern.username, "*");
    EXPECT_EQ(pattern.search, "*");
    EXPECT_EQ(pattern.hash, "*");
  }
}

TEST(AccessTable, ProgramManifestHasTwentyPermissionsAndNoDefault) {
  const PermissionManifest manifest = program_manifest(calls());
  EXPECT_EQ(manifest.permissions.size(), 20u);
  EXPECT_FALSE(manifest.default_set.has_value());
  const Permission& allow = manifest.permissions.at("allow-read-text-file");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"read_text_file"});
  EXPECT_TRUE(allow.deny.empty());
  const Permission& deny = manifest.permissions.at("deny-pick-save-path");
  EXPECT_EQ(deny.deny, std::vector<std::string>{"pick_save_path"});
  EXPECT_TRUE(deny.allow.empty());
}

TEST(AccessTable, TheBuildsTableIsTheOneForItsSite) {
  const AccessTable& table = program::access_table();
  EXPECT_EQ(keys_of(table.allowed), keys_of(site_table().allowed));
  const std::string page = std::string(make_host_config().site) + "/sarvex.php";
  EXPECT_TRUE(check_access(table, "list_dir", "main", "main", CallerOrigin::remote(page)).has_value());
}

struct UrlCase {
  const char* url;
  bool allowed;
};

// Caller URLs as the page's address, decided as the URL and URL Pattern standards decide.
constexpr UrlCase kCallerUrls[] = {
    {"https://velkrand.example/sarvex.php", true},
    {"https://velkrand.example/", true},
    {"https://velkrand.example", true},
    {"https://velkrand.example/deep/path?q=1#frag", true},
    {"https://velkrand.example:443/sarvex.php", true},     // the default port
    {"HTTPS://VELKRAND.EXAMPLE/sarvex.php", true},         // case, after parsing
    {"https://user:pw@velkrand.example/", true},           // user information is a wildcard
    {"https://velkrand%2Eexample/", true},                 // the same host once decoded
    {"https://velkrand\xE3\x80\x82" "example/", true},     // ideographic full stop
    {"https://velkrand.example\\sarvex.php", true},        // the backslash starts the path
    {"https://velkrand.example#@evil.org", true},
    {" https://velkrand.example/\n", true},
    {"https://velkrand.example:8443/sarvex.php", false},
    {"http://velkrand.example/sarvex.php", false},
    {"wss://velkrand.example/", false},
    {"https://velkrand.example./", false},                 // the trailing dot is another host
    {"https://velkrand.example.evil.org/", false},
    {"https://evilvelkrand.example/", false},
    {"https://velkrand.example@evil.org/", false},
    {"https://velkrand.example:443@evil.org/", false},
    {"https://evil.org\\@velkrand.example/", false},
    {"https://evil.org/https://velkrand.example/", false},
    {"https://velkrand.example%2F.evil.org/", false},      // not a URL: "/" inside the host
    {"https://xn--velkrnd-6fg.example/", false},           // look-alike with a Cyrillic "a"
    {"https://velkr\xD0\xB0nd.example/", false},           // the same look-alike, not encoded
    {"https://127.0.0.1/", false},
    {"blob:https://velkrand.example/0c4f", false},         // the pattern applies to the URL itself
    {"data:text/html,<script></script>", false},
    {"about:blank", false},
    {"file:///C:/sarvex.php", false},
    {"app://localhost/index.html", false},                 // a remote caller never counts as local
    {"", false},
    {"not a url", false},
};

TEST(CheckAccess, RemoteCallersAsTheStandardsDecide) {
  for (const char* command : {"list_dir", "dialog.message", "app.name"}) {
    for (const UrlCase& c : kCallerUrls) {
      const auto decision = check_access(site_table(), command, "main", "main", CallerOrigin::remote(c.url));
      EXPECT_EQ(decision.has_value(), c.allowed) << command << " from " << c.url;
      if (decision) {
        ASSERT_EQ(decision->size(), 1u);
        EXPECT_EQ((*decision)[0].context, CommandGrant::Context::remote);
      } else {
        EXPECT_EQ(decision.error(), "Command " + std::string(command) + " not allowed by ACL");
      }
    }
  }
}

TEST(CheckAccess, CommandsWindowsAndOrigins) {
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"list_dir", "main", "main", true, true},
      {"write_text_file", "main", "main", false, true},
      {"pick_directory", "main", "main", true, true},
      {"dialog.save", "main", "main", false, true},
      {"window.list", "main", "main", true, true},
      {"event.unlisten", "main", "main", false, true},
      {"dialog.confirm", "main", "main", true, false},  // the page's window.confirm
      {"dialog.ask", "main", "main", false, false},
      {"save_file", "main", "main", true, false},
      {"delete_file", "main", "main", false, false},
      {"dialog.Message", "main", "main", true, false},
      {"dialog.message|x", "main", "main", true, false},
      {"list_dir ", "main", "main", true, false},
      {"dialog|message", "main", "main", true, false},
      {"app.set_name", "main", "main", true, false},
      {"", "main", "main", true, false},
      {"list_dir", "other", "other", true, false},
      {"list_dir", "Main", "Main", false, false},
      {"list_dir", "main2", "main2", true, false},
      {"list_dir", "other", "main", true, false},  // no webview pattern: the window decides
      {"list_dir", "main", "other", true, true},
  };
  const std::string page = std::string(kSite) + "/sarvex.php";
  for (const Case& c : cases) {
    const CallerOrigin origin = c.local ? CallerOrigin::local() : CallerOrigin::remote(page);
    const auto decision = check_access(site_table(), c.command, c.window, c.webview, origin);
    EXPECT_EQ(decision.has_value(), c.allowed) << c.command << " in " << c.window << (c.local ? " local" : " remote");
    if (decision) {
      ASSERT_EQ(decision->size(), 1u);
      EXPECT_EQ((*decision)[0].context, c.local ? CommandGrant::Context::local : CommandGrant::Context::remote);
    } else {
      EXPECT_EQ(decision.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// A table of two rule sets: one allows list_dir and dir_exists everywhere in "main", the other
// denies list_dir to local pages of "main" and to any page of windows "tool-*".
std::expected<AccessTable, std::string> table_with_denial() {
  const std::array<PermissionManifest, 1> manifests = {program_manifest(calls())};
  const std::array<RuleSet, 3> rule_sets = {
      RuleSet{.name = "allow",
              .windows = {"main", "tool-*"},
              .local = true,
              .remote_urls = {"https://velkrand.example/*"},
              .permissions = {{"sarvex", "allow-list-dir"}, {"sarvex", "allow-dir-exists"}}},
      RuleSet{.name = "deny-local",
              .windows = {"main"},
              .local = true,
              .permissions = {{"sarvex", "deny-list-dir"}}},
      RuleSet{.name = "deny-tools",
              .windows = {"tool-*"},
              .local = true,
              .remote_urls = {"https://*/*"},
              .permissions = {{"sarvex", "deny-list-dir"}}},
  };
  return resolve_access_table(rule_sets, manifests);
}

TEST(CheckAccess, TheDeniedMapComesFirst) {
  const auto table = table_with_denial();
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->denied.at("list_dir").size(), 3u);
  const CallerOrigin remote = CallerOrigin::remote("https://velkrand.example/");
  EXPECT_FALSE(check_access(*table, "list_dir", "main", "main", CallerOrigin::local()));
  EXPECT_TRUE(check_access(*table, "list_dir", "main", "main", remote));
  EXPECT_TRUE(check_access(*table, "dir_exists", "main", "main", CallerOrigin::local()));
  EXPECT_FALSE(check_access(*table, "list_dir", "tool-1", "tool-1", remote));
  EXPECT_TRUE(check_access(*table, "dir_exists", "tool-1", "tool-1", remote));
  EXPECT_EQ(check_access(*table, "list_dir", "main", "main", CallerOrigin::local()).error(),
            "Command list_dir not allowed by ACL");
}

TEST(CheckAccess, GivesEveryMatchingGrant) {
  const std::array<PermissionManifest, 1> manifests = {program_manifest(calls())};
  const std::array<RuleSet, 2> rule_sets = {
      RuleSet{.name = "site", .windows = {"main"}, .remote_urls = {"https://velkrand.example/*"},
              .permissions = {{"sarvex", "allow-list-dir"}}},
      RuleSet{.name = "any-https", .windows = {"*"}, .remote_urls = {"https://*/*", "http://*/*"},
              .permissions = {{"sarvex", "allow-list-dir"}, {"sarvex", "allow-list-dir"}}},
  };
  const auto table = resolve_access_table(rule_sets, manifests);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->allowed.at("list_dir").size(), 3u);  // a rule set grants a key once
  const auto both = check_access(*table, "list_dir", "main", "main", CallerOrigin::remote("https://velkrand.example/x"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  const auto one = check_access(*table, "list_dir", "main", "main", CallerOrigin::remote("http://evil.org/"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].url_pattern.protocol, "http");
}

TEST(ResolveAccessTable, RefusesBrokenRules) {
  const std::vector<PermissionManifest> manifests = all_manifests(calls());
  PermissionManifest looping{.name = "loop", .permission_sets = {{"a", {{"", "b"}}}, {"b", {{"", "a"}}}}};
  std::vector<PermissionManifest> with_loop = manifests;
  with_loop.push_back(looping);
  const auto resolve = [](std::vector<PermissionRef> permissions, const std::vector<PermissionManifest>& m,
                          std::vector<std::string> remote = {}) {
    const std::array<RuleSet, 1> rules = {
        RuleSet{.name = "r", .windows = {"main"}, .local = true, .remote_urls = remote, .permissions = permissions}};
    return resolve_access_table(rules, m);
  };
  EXPECT_FALSE(resolve({{"nowhere", "allow-x"}}, manifests));
  EXPECT_FALSE(resolve({{"sarvex", "allow-save-file"}}, manifests));
  EXPECT_FALSE(resolve({{"sarvex", "default"}}, manifests));  // the program has no default set
  EXPECT_FALSE(resolve({{"", "allow-list-dir"}}, manifests));
  EXPECT_FALSE(resolve({{"loop", "a"}}, with_loop));
  EXPECT_FALSE(resolve({{"sarvex", "allow-list-dir"}}, manifests, {"https://velkrand.example/(.*)"}));
  EXPECT_TRUE(resolve({{"sarvex", "allow-list-dir"}}, manifests, {"https://velkrand.example/*"}));
}

TEST(RouteCommand, PluginKeysGoToTheirPlugin) {
  struct Case {
    const char* key;
    bool plugin;
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      {"dialog.message", true, "dialog", "message"},
      {"app.name", true, "app", "name"},
      {"dialog.a.b", true, "dialog", "a.b"},
      {"list_dir", false, "", "list_dir"},
      {"dialog", false, "", "dialog"},
      {".message", false, "", ".message"},
      {"dialog.", false, "", "dialog."},
  };
  for (const Case& c : cases) {
    const CommandRoute route = route_command(c.key);
    EXPECT_EQ(route.target == CommandRoute::Target::plugin, c.plugin) << c.key;
    EXPECT_EQ(route.plugin, c.name) << c.key;
    EXPECT_EQ(route.command, c.command) << c.key;
  }
}

}  // namespace
}  // namespace sarvex::access
