// The calls the program registers with the webview host, against the calls its access rules grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "webhost/logic/builtins.h"
#include "webhost/logic/dialog_plugin.h"
#include "program/calls.h"

namespace sarvex::webhost {
namespace {

// A call granted without a body would be answered "not found"; a body without a grant could never
// be reached; a name with two bodies would hide the second.
TEST(CallTable, EveryGrantedCallHasExactlyOneBodyAndNoOtherHasAny) {
  std::vector<std::string> bodies;
  for (const std::span<const CommandEntry> table : {program_commands(), dialog_commands(), builtin_commands()}) {
    for (const CommandEntry& entry : table) {
      bodies.emplace_back(entry.name);
      EXPECT_NE(entry.body, nullptr) << entry.name;
    }
  }
  const std::set<std::string> distinct(bodies.begin(), bodies.end());
  EXPECT_EQ(distinct.size(), bodies.size()) << "a call with two bodies";

  const std::vector<std::string_view> names = program::call_names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), distinct);
  std::set<std::string> granted;
  for (const auto& [key, grants] : program::access_table().allowed) granted.insert(key);
  EXPECT_EQ(granted, distinct);
}

}  // namespace
}  // namespace sarvex::webhost
