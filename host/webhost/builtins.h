// The host's built-in commands, as plugins of the host itself; the access rules admit them like
// any other command:
//   plugin:app|name, plugin:app|version, plugin:app|identifier   the application's identity
//   plugin:window|get_all_windows                               the window labels: ["main"]
//   plugin:event|listen {event}            -> listener id       the page's event listeners
//   plugin:event|unlisten {event, id}      -> null
//   plugin:event|emit {event, payload}     -> null              to the page's own listeners
#pragma once

#include <vector>

#include "webhost/host.h"

namespace sarvex::webhost {

std::vector<Plugin> builtin_plugins();

}  // namespace sarvex::webhost
