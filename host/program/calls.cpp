#include "program/calls.h"

#include "access/program_access.h"
#include "webhost/logic/builtins.h"
#include "webhost/logic/dialog_plugin.h"

namespace sarvex::program {

const Calls& calls() {
  static const Calls made = [] {
    Calls all;
    for (const std::span<const CommandEntry> table :
         {program_commands(), webhost::dialog_commands(), webhost::builtin_commands()}) {
      all.commands.insert(all.commands.end(), table.begin(), table.end());
    }
    all.modules = {webhost::dialog_page_module(), webhost::event_page_module()};
    return all;
  }();
  return made;
}

std::vector<std::string_view> call_names() {
  std::vector<std::string_view> names;
  for (const CommandEntry& command : calls().commands) names.push_back(command.name);
  return names;
}

std::expected<access::AccessTable, std::string> make_access_table(std::string_view site) {
  return access::make_program_access_table(site, call_names());
}

}  // namespace sarvex::program
