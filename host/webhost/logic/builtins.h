// The host's built-in calls, the same on every platform; the access rules admit them like any
// other command:
//   app.name, app.version, app.identifier   the application's identity
//   window.list                               the window labels: ["main"]
//   event.listen {event}            -> listener id       the page's event listeners
//   event.unlisten {event, id}      -> null
//   event.emit {event, payload}     -> null              to the page's own listeners
// They reach the webview host through a PageHost, which every host keeps for its window and points
// its AppHandle's `host` at; they answer at once, on the UI thread, where that record lives.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "config.h"
#include "webhost/logic/events.h"
#include "webhost/logic/page_module.h"

namespace sarvex::webhost {

// What the host's own calls reach, without a toolkit.
struct PageHost {
  const HostConfig* config = nullptr;  // the application's identity
  std::string window_label;            // the main window's label while it exists, else empty
  EventListeners listeners;            // those of the page shown now: a new page starts with none
  // Runs a script in the page shown now; none while there is no page.
  std::function<void(const std::string& script)> run_script;
};

// The record behind a call's application handle.
PageHost& page_host(const CommandCall& call);

std::span<const CommandEntry> builtin_commands();

// Delivers `event` to the page's listeners of that name, if it has any. UI thread only. For
// example "drag-drop" with {"paths": [...], "position": {"x": .., "y": ..}}.
void emit_event(PageHost& host, std::string_view event, const Json& payload);

// window.__SARVEX__.event, the page's side of the events.
PageModule event_page_module();

}  // namespace sarvex::webhost
