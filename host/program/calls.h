// Every call a page may make of this program, and the access table that grants them: the one list
// both hosts answer from, sarvex-call checks against and the fuzzers drive. The program's commands
// come from their table (commands/dispatch.cpp); the dialog service's calls and the host's
// built-ins (the application's identity, its window list, the page's events) from theirs
// (webhost/logic/), which give each its body; the page modules are the page's APIs of those calls.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"
#include "commands/dispatch.h"
#include "webhost/logic/page_module.h"

namespace sarvex::program {

struct Calls {
  std::vector<CommandEntry> commands;        // the program's, the dialog service's, then the built-ins
  std::vector<webhost::PageModule> modules;  // the dialog service's, then the events'
};

// Made on first use, and read only afterwards.
const Calls& calls();

// The names of every call, as pages call them.
std::vector<std::string_view> call_names();

// The access table granting every call to the local pages and to the pages of `site`, the maker's
// site (an HTTPS origin, no trailing slash).
std::expected<access::AccessTable, std::string> make_access_table(std::string_view site);

// The access table of this program's own site (HostConfig::site, host/config.cpp, which each
// program compiles with its identity), made on first use and read only afterwards. Its site is a
// constant of the build: a table that does not resolve is a defect of the build, and fatal.
const access::AccessTable& access_table();

}  // namespace sarvex::program
