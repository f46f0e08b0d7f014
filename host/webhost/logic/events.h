// Events from the host to the page: the listeners that the page registers, and the script that
// hands an event to them (emit_event, webhost/logic/builtins.h, runs it in the page shown now).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace sarvex::webhost {

// Listener ids by event name, for the page shown now (cleared when the web view loads another).
struct EventListeners {
  std::map<std::string, std::set<std::uint64_t>, std::less<>> by_event;
  std::uint64_t next_id = 1;
};

// Event names: letters, digits and "-", "/", ":", "_"; not empty.
bool valid_event_name(std::string_view name);

std::uint64_t add_listener(EventListeners& listeners, std::string_view event);
void remove_listener(EventListeners& listeners, std::string_view event, std::uint64_t id);
bool has_listeners(const EventListeners& listeners, std::string_view event);

// The script that hands one event to the page's handlers (through the page API's event module).
std::string event_dispatch_script(std::string_view event, const Json& payload);

}  // namespace sarvex::webhost
