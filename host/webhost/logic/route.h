// The last step of an admitted call: to its plugin or to the program's command handler.
#pragma once

#include "webhost/host.h"

namespace sarvex::webhost {

// A key "NAME.COMMAND" goes to plugin NAME with the call's name set to COMMAND; any other key to
// the program's command handler. A call that no handler takes gets the bridge's
// "Command KEY not found", KEY being the name as the page sent it.
void route_call(const HostBuilder& builder, CommandCall call);

// The arguments of a call as its transport carried them: JSON text (none: "{}"), or raw bytes when
// `bytes`. The error is the reply's text.
std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes);

}  // namespace sarvex::webhost
