// The program's own access rules: its manifest, the dialog service's, the host's built-ins, and
// the one rule set of the window "main". Pages of the host and pages of the maker's site over
// HTTPS, in that window, may call the ten commands, the dialog service's message, open and save,
// and the host's built-in queries; nothing else.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"

namespace sarvex::access {

// The ten commands of the page, in the manifest's order.
const std::vector<std::string>& program_commands();

PermissionManifest program_manifest();       // "sarvex": allow-/deny- per command, no default set
PermissionManifest dialog_manifest();        // "dialog": message, open, save by default; not confirm/ask
std::vector<PermissionManifest> host_manifests();  // "host" and the areas its default set groups
std::vector<PermissionManifest> all_manifests();

// The rule set of the window "main" for the maker's site `site` (an HTTPS origin, no trailing
// slash): local pages, and remote pages matching site + "/*".
RuleSet main_rule_set(std::string_view site);

std::expected<AccessTable, std::string> make_program_access_table(std::string_view site);

// The maker's site this build was configured with (CMake cache variable SARVEX_SITE).
std::string_view program_site();

// The table for program_site(), resolved on first use (thread-safe) and read only afterwards.
const AccessTable& program_access_table();

}  // namespace sarvex::access
