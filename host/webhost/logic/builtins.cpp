#include "webhost/logic/builtins.h"

#include "bridge/app_handle.h"
#include "scripts/event_module.h"

namespace sarvex::webhost {
namespace {

std::expected<std::string, std::string> take_event_name(CommandCall& call, std::string_view command) {
  auto name = take_string_arg(call, command, "event");
  // A missing or mistyped name keeps take_string_arg's own error; the character rule is tested
  // only on a name that was read.
  if (name && !valid_event_name(*name)) {
    return std::unexpected(argument_error(command, "event", "an event name has only letters, digits and - / : _"));
  }
  return name;
}

std::expected<std::uint64_t, std::string> take_listener_id(CommandCall& call, std::string_view command) {
  // Raw-byte arguments leave no Json here and are answered like a missing id.
  const Json* args = std::get_if<Json>(&call.args);
  if (!args || !args->is_object() || !args->contains("id")) {
    return std::unexpected(
        argument_error(command, "id", "command " + std::string(command) + " missing required key id"));
  }
  const Json& id = args->at("id");
  // The id is read as an unsigned 64-bit value, so -1, 1.5 and "3" are refused before the
  // conversion.
  if (!id.is_number_unsigned()) {
    return std::unexpected(argument_error(command, "id", std::string("invalid type: ") + id.type_name() +
                                                             ", expected a listener id"));
  }
  return id.get<std::uint64_t>();
}

CommandResult app_name(CommandCall& call) { return Json(std::string(page_host(call).config->product_name)); }
CommandResult app_version(CommandCall& call) { return Json(std::string(page_host(call).config->version)); }
CommandResult app_identifier(CommandCall& call) { return Json(std::string(page_host(call).config->identifier)); }

// The windows that exist now, not the ones the configuration declares.
CommandResult window_list(CommandCall& call) {
  const PageHost& host = page_host(call);
  Json labels = Json::array();
  // Before the window exists or after it is gone the reply is [], not a list with an empty label.
  if (!host.window_label.empty()) labels.push_back(host.window_label);
  return labels;
}

CommandResult event_listen(CommandCall& call) {
  auto event = take_event_name(call, "listen");
  if (!event) return std::unexpected(event.error());
  return Json(add_listener(page_host(call).listeners, *event));
}

CommandResult event_unlisten(CommandCall& call) {
  auto event = take_event_name(call, "unlisten");
  if (!event) return std::unexpected(event.error());
  auto id = take_listener_id(call, "unlisten");
  if (!id) return std::unexpected(id.error());
  remove_listener(page_host(call).listeners, *event, *id);
  return Json(nullptr);
}

CommandResult event_emit(CommandCall& call) {
  auto event = take_event_name(call, "emit");
  if (!event) return std::unexpected(event.error());
  const Json* args = std::get_if<Json>(&call.args);
  // An event without a payload reaches its listeners with null.
  emit_event(page_host(call), *event, args && args->contains("payload") ? args->at("payload") : Json(nullptr));
  return Json(nullptr);
}

// The built-ins all answer at once, on the UI thread, where the window and the listeners live.
constexpr CommandEntry kBuiltins[] = {
    {"app.name", "{}", Runs::at_once, app_name},
    {"app.version", "{}", Runs::at_once, app_version},
    {"app.identifier", "{}", Runs::at_once, app_identifier},
    {"window.list", "{}", Runs::at_once, window_list},
    {"event.listen", R"({"event": EVENT})", Runs::at_once, event_listen},
    {"event.unlisten", R"({"event": EVENT, "id": LISTENER})", Runs::at_once, event_unlisten},
    {"event.emit", R"({"event": EVENT, "payload": JSON})", Runs::at_once, event_emit},
};

}  // namespace

PageHost& page_host(const CommandCall& call) { return *call.app->host; }

std::span<const CommandEntry> builtin_commands() { return kBuiltins; }

void emit_event(PageHost& host, std::string_view event, const Json& payload) {
  // An empty run_script would throw when called, and without a listener the payload need not be
  // turned into a script.
  if (!host.run_script || !has_listeners(host.listeners, event)) return;
  host.run_script(event_dispatch_script(event, payload));
}

PageModule event_page_module() { return PageModule{"event", std::string(scripts::event_module), ""}; }

}  // namespace sarvex::webhost
