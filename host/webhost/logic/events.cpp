/*
 * Keeps the page's listeners as sets of ids under event names, and builds the script text that
 * carries one event into the page. Ids come from one counter shared by the names, so removing a
 * listener takes both its id and the name it was added under.
 */
#include "webhost/logic/events.h"

namespace sarvex::webhost {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::uint64_t add_listener(EventListeners& listeners, std::string_view event) {
  const std::uint64_t id = listeners.next_id++;
  auto found = listeners.by_event.find(event);
  if (found == listeners.by_event.end()) found = listeners.by_event.emplace(std::string(event), std::set<std::uint64_t>{}).first;
  found->second.insert(id);
  return id;
}

void remove_listener(EventListeners& listeners, std::string_view event, std::uint64_t id) {
  const auto found = listeners.by_event.find(event);
  if (found == listeners.by_event.end()) return;
  found->second.erase(id);
  // A name goes away with its last id, because has_listeners tests only whether the name is
  // present.
  if (found->second.empty()) listeners.by_event.erase(found);
}

bool has_listeners(const EventListeners& listeners, std::string_view event) {
  return listeners.by_event.contains(event);
}

std::string event_dispatch_script(std::string_view event, const Json& payload) {
  // ASCII-only JSON: a JSON text is then also a JavaScript expression, line separators included.
  const auto literal = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  // The name goes through the JSON encoder as well, so it reaches the script quoted and escaped.
  return "window.__SARVEX__.event._dispatch(" + literal(Json(std::string(event))) + "," + literal(payload) + ");";
}

}  // namespace sarvex::webhost
