// The host's built-in calls; the access rules admit them like any other command:
//   app.name, app.version, app.identifier   the application's identity
//   window.list                               the window labels: ["main"]
//   event.listen {event}            -> listener id       the page's event listeners
//   event.unlisten {event, id}      -> null
//   event.emit {event, payload}     -> null              to the page's own listeners
#pragma once

#include <span>

#include "commands/dispatch.h"
#include "webhost/logic/page_module.h"

namespace sarvex::webhost {

std::span<const CommandEntry> builtin_commands();

// window.__SARVEX__.event, the page's side of the events.
PageModule event_page_module();

}  // namespace sarvex::webhost
