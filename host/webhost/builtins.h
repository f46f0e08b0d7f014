// The host's built-in commands, as plugins of the host itself; the access rules admit them like
// any other command:
//   app.name, app.version, app.identifier   the application's identity
//   window.list                               the window labels: ["main"]
//   event.listen {event}            -> listener id       the page's event listeners
//   event.unlisten {event, id}      -> null
//   event.emit {event, payload}     -> null              to the page's own listeners
#pragma once

#include <vector>

#include "webhost/host.h"

namespace sarvex::webhost {

std::vector<Plugin> builtin_plugins();

}  // namespace sarvex::webhost
