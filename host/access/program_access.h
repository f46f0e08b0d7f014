// The program's own access rules: its manifest, the dialog service's, the host's built-ins, and
// the one rule set of the window "main". Pages of the host and pages of the maker's site over
// HTTPS, in that window, may call every call the program answers (its commands, the dialog
// service's message, open and save, and the host's built-in queries); nothing else.
//
// The rules are made from the names of those calls, as pages call them, given by whoever builds
// the program: a name without a dot is one of the program's commands, "dialog.COMMAND" one of the
// dialog service's, and "AREA.COMMAND" one of the host's built-ins.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"

namespace sarvex::access {

using CallNames = std::span<const std::string_view>;

PermissionManifest program_manifest(CallNames calls);  // "sarvex": allow-/deny- per command, no default set
PermissionManifest dialog_manifest(CallNames calls);   // "dialog": its calls by default; not confirm/ask
std::vector<PermissionManifest> host_manifests(CallNames calls);  // "host" and the areas its default set groups
std::vector<PermissionManifest> all_manifests(CallNames calls);

// The rule set of the window "main" for the maker's site `site` (an HTTPS origin, no trailing
// slash): local pages, and remote pages matching site + "/*".
RuleSet main_rule_set(std::string_view site, CallNames calls);

std::expected<AccessTable, std::string> make_program_access_table(std::string_view site, CallNames calls);

}  // namespace sarvex::access
