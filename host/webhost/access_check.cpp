#include "webhost/access_check.h"

namespace sarvex::webhost {

// Until the access table exists, every verified call from the main window is admitted.
std::expected<std::vector<CommandGrant>, std::string> check_call(const CallerInfo& caller,
                                                                 std::string_view command_key) {
  (void)command_key;
  CommandGrant grant;
  grant.context = caller.local ? CommandGrant::Context::local : CommandGrant::Context::remote;
  grant.windows = {caller.window_label};
  return std::vector<CommandGrant>{grant};
}

}  // namespace sarvex::webhost
