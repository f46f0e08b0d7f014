// Who is calling: what the engine says about the page behind a command call, and the one place
// where the access rules decide whether that page may run the command.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "access/grant.h"

namespace sarvex::webhost {

struct CallerInfo {
  std::string window_label;   // always "main": the only window
  std::string webview_label;  // always "main"
  bool local = false;         // the page was served by the host's own app-asset scheme
  std::string page_url;       // the URL the web view shows (taken from the engine, not the page)
};

// The access check, run on the UI thread for every call whose key and origin were verified,
// before anything else happens. `command_key` is the name as sent: "read_text_file", or
// "plugin:dialog|message". Gives the grants that admit the call, or the refusal text that
// rejects the page's promise.
std::expected<std::vector<CommandGrant>, std::string> check_call(const CallerInfo& caller,
                                                                 std::string_view command_key);

}  // namespace sarvex::webhost
