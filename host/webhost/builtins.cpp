/*
 * Carries out the built-in commands of the "app", "window" and "event" plugins. builtin_plugins()
 * gives each plugin its handler, and the three handlers lead to handle_builtin(), which finds the
 * command in kBuiltins, runs its body and sends the result as the reply. The event commands work
 * on the host's list of listeners, while the handler functions stay in the page: kEventModule
 * files them under the ids that listen returned, and _dispatch() picks them by event name.
 */
#include "webhost/builtins.h"

#include "webhost/app.h"
#include "webhost/events.h"

namespace sarvex::webhost {
namespace {

App& app_of(const CommandCall& call) { return *static_cast<App*>(call.app->host); }

// An error from take_string_arg() passes through unchanged; only a name that was read successfully
// is tested for its characters.
std::expected<std::string, std::string> take_event_name(CommandCall& call) {
  auto name = take_string_arg(call, call.name, "event");
  if (name && !valid_event_name(*name)) {
    return std::unexpected(argument_error(call.name, "event", "an event name has only letters, digits and - / : _"));
  }
  return name;
}

// Takes the id only as an unsigned JSON integer: 7 passes, while -1, 7.5, "7" and null are refused
// with an error that names the type found.
std::expected<std::uint64_t, std::string> take_listener_id(CommandCall& call) {
  const Json* args = std::get_if<Json>(&call.args);
  // `args` is null when the call's arguments are not JSON. The object test comes before the key
  // lookup, so a JSON array or string ends here too, as a missing id.
  if (!args || !args->is_object() || !args->contains("id")) {
    return std::unexpected(argument_error(call.name, "id", "command " + call.name + " missing required key id"));
  }
  const Json& id = args->at("id");
  if (!id.is_number_unsigned()) {
    return std::unexpected(argument_error(call.name, "id", std::string("invalid type: ") + id.type_name() +
                                                               ", expected a listener id"));
  }
  return id.get<std::uint64_t>();
}

// One body for three commands: kBuiltins sends only name, version and identifier here, so whatever
// is neither of the first two is identifier. A further row using this body needs its own branch.
CommandResult app_command(CommandCall& call) {
  const HostConfig& config = app_of(call).context.config;
  if (call.name == "name") return Json(std::string(config.product_name));
  if (call.name == "version") return Json(std::string(config.version));
  return Json(std::string(config.identifier));
}

// The windows that exist now, not the ones the configuration declares.
CommandResult window_command(CommandCall& call) {
  const App& app = app_of(call);
  Json labels = Json::array();
  // Before the window is created and after it is destroyed, the answer is an empty array.
  if (app.window) labels.push_back(app.window_label);
  return labels;
}

// The event name is checked before the commands part ways, so listen, unlisten and emit alike
// refuse a bad name before the listeners are touched.
CommandResult event_command(CommandCall& call) {
  App& app = app_of(call);
  auto event = take_event_name(call);
  if (!event) return std::unexpected(event.error());
  if (call.name == "listen") return Json(add_listener(app.listeners, *event));
  if (call.name == "unlisten") {
    auto id = take_listener_id(call);
    if (!id) return std::unexpected(id.error());
    // The reply is null either way: it does not tell the page whether such a listener was
    // registered.
    remove_listener(app.listeners, *event, *id);
    return Json(nullptr);
  }
  const Json* args = std::get_if<Json>(&call.args);
  // A missing payload is emitted as null, the same value the page's emit() sends for undefined.
  emit_event(app, *event, args && args->contains("payload") ? args->at("payload") : Json(nullptr));
  return Json(nullptr);
}

struct Builtin {
  std::string_view plugin;
  std::string_view command;
  CommandResult (*body)(CommandCall&);
};

// The list of what handle_builtin() can run: a command without a row here is reported as not
// handled, even when a body would know its name.
constexpr Builtin kBuiltins[] = {
    {"app", "name", app_command},         {"app", "version", app_command},
    {"app", "identifier", app_command},   {"window", "list", window_command},
    {"event", "listen", event_command},   {"event", "unlisten", event_command},
    {"event", "emit", event_command},
};

// The built-ins all answer at once, on the UI thread.
Handled handle_builtin(std::string_view plugin, CommandCall&& call) {
  for (const Builtin& builtin : kBuiltins) {
    if (builtin.plugin != plugin || builtin.command != call.name) continue;
    // The two arguments are evaluated in no fixed order, so a body may find call.reply already
    // moved from. Bodies therefore return their result and leave the reply alone.
    send_reply(std::move(call.reply), builtin.body(call));
    return Handled::yes;
  }
  // Nothing has been moved out of `call` on this path: the rvalue references only passed it along,
  // so the caller still holds the reply.
  return Handled::no;
}

// A plugin's handler receives the call alone, so each of these wrappers supplies the plugin name
// that the table is searched by.
Handled handle_app(CommandCall&& call) { return handle_builtin("app", std::move(call)); }
Handled handle_window(CommandCall&& call) { return handle_builtin("window", std::move(call)); }
Handled handle_event(CommandCall&& call) { return handle_builtin("event", std::move(call)); }

// window.__SARVEX__.event: listen(name, handler) -> Promise of the unlisten function; emit(name,
// payload) -> Promise; _dispatch(name, payload), which emit_event() runs in the page, calls the
// handlers of that name with {event, id, payload}. Handlers are kept here, by listener id. Async
// functions make the promises: the page's Promise may be the page's own by then.
constexpr std::string_view kEventModule = R"js(function () {
  const handlers = { __proto__: null };
  const quietly = async function (promise) { try { await promise; } catch (e) {} };
  return {
    listen: async function (name, handler) {
      if (typeof handler !== 'function') throw 'the event handler must be a function';
      const event = `${name}`;
      const id = await invoke('event.listen', { event: event });
      handlers[id] = { __proto__: null, event: event, handler: handler };
      return freeze(function unlisten() {
        if (handlers[id] === undefined) return;
        delete handlers[id];
        quietly(invoke('event.unlisten', { event: event, id: id }));
      });
    },
    emit: function (name, payload) {
      return invoke('event.emit', { event: `${name}`, payload: payload === undefined ? null : payload });
    },
    _dispatch: function (event, payload) {
      for (const id in handlers) {
        const entry = handlers[id];
        if (entry.event !== event) continue;
        const handler = entry.handler;
        try {
          handler(freeze({ event: event, id: +id, payload: payload }));
        } catch (e) {
          // Reported as an unhandled rejection; the other handlers still run.
          (async function () { throw e; })();
        }
      }
    },
  };
}())js";

}  // namespace

// Only the event plugin brings page code; for the other two bridge_script() adds no object to the
// API.
std::vector<Plugin> builtin_plugins() {
  return {
      Plugin{"app", "", "", handle_app},
      Plugin{"window", "", "", handle_window},
      Plugin{"event", std::string(kEventModule), "", handle_event},
  };
}

}  // namespace sarvex::webhost
