/*
 * Offers a call to at most one handler and answers it here when that handler declines or none
 * fits; also turns a transported payload into call arguments.
 */
#include "webhost/logic/route.h"

#include "bridge/json.h"

namespace sarvex::webhost {

void route_call(const HostBuilder& builder, CommandCall call) {
  // Copied before the call is renamed or moved, since the not-found reply quotes the whole key.
  const std::string key = call.name;
  const access::CommandRoute target = access::route_command(key);
  if (target.target == access::CommandRoute::Target::plugin) {
    for (const Plugin& plugin : builder.plugins) {
      if (plugin.name != target.plugin || !plugin.handler) continue;
      call.name = target.command;
      if (plugin.handler(std::move(call)) == Handled::yes) return;
      // A plugin that declines ends the search: a plugin key never falls back to the command
      // handler.
      break;
    }
  } else if (builder.command_handler && builder.command_handler(std::move(call)) == Handled::yes) {
    return;
  }
  // Not handled: the handlers leave the call untouched, its reply handle still pending.
  send_reply(std::move(call.reply), Reply{false, json_string(command_not_found_text(key))});
}

std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes) {
  if (bytes) return CallArgs{Bytes{std::string(payload)}};
  auto parsed = parse_json(payload.empty() ? std::string_view("{}") : payload);
  if (!parsed) return std::unexpected("invalid JSON arguments: " + parsed.error());
  return CallArgs{std::move(*parsed)};
}

}  // namespace sarvex::webhost
