// Every call the program answers, by name, and the access table that grants them. The program's
// commands come from their table (commands/dispatch.cpp); the calls that the webview host answers
// itself, its built-ins (the application's identity, its window list, the page's events) and the
// dialog service's commands, are named here, and builtins.cpp and dialog_plugin.cpp give each its
// body. sarvex-call, which has no webview, grants them as the program does and answers them
// "Command NAME not found".
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "access/program_access.h"
#include "commands/dispatch.h"

namespace sarvex::webhost {

namespace host_call {
inline constexpr std::string_view app_name = "app.name";
inline constexpr std::string_view app_version = "app.version";
inline constexpr std::string_view app_identifier = "app.identifier";
inline constexpr std::string_view event_listen = "event.listen";
inline constexpr std::string_view event_unlisten = "event.unlisten";
inline constexpr std::string_view event_emit = "event.emit";
inline constexpr std::string_view window_list = "window.list";
inline constexpr std::string_view dialog_message = "dialog.message";
inline constexpr std::string_view dialog_open = "dialog.open";
inline constexpr std::string_view dialog_save = "dialog.save";
}  // namespace host_call

inline constexpr std::array kHostCalls = {
    host_call::app_name,     host_call::app_version,    host_call::app_identifier,
    host_call::event_listen, host_call::event_unlisten, host_call::event_emit,
    host_call::window_list,  host_call::dialog_message, host_call::dialog_open,
    host_call::dialog_save,
};

// Every call the program answers: its commands, then the host's own calls.
inline std::vector<std::string_view> program_call_names() {
  std::vector<std::string_view> names;
  for (const CommandEntry& command : program_commands()) names.push_back(command.name);
  names.insert(names.end(), kHostCalls.begin(), kHostCalls.end());
  return names;
}

// The access table of this build's site for every call the program answers, resolved on first
// use (thread-safe) and read only afterwards.
inline const access::AccessTable& program_access_table() {
  static const access::AccessTable table = [] {
    auto resolved = access::make_program_access_table(access::program_site(), program_call_names());
    if (!resolved) {
      // The rules are constants of the build: this is a defect of the build, caught by the tests.
      std::fprintf(stderr, "sarvex: the access rules do not resolve: %s\n", resolved.error().c_str());
      std::abort();
    }
    return std::move(*resolved);
  }();
  return table;
}

}  // namespace sarvex::webhost
