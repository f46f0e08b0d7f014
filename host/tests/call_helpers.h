// Runs one call through dispatch_command and captures its reply.
#pragma once

#include <optional>
#include <string>

#include "bridge/dispatch.h"

namespace sarvex::testing {

struct CallOutcome {
  Handled handled = Handled::no;
  bool dispatcher_replied = false;
  std::optional<Reply> reply;

  bool ok() const { return reply && reply->ok; }
  // The reply parsed back, as the page would see it.
  Json value() const { return reply ? *parse_json(reply_json(*reply)) : Json(); }
  std::string error() const { return reply && !reply->ok ? value().get<std::string>() : ""; }
};

inline CallOutcome call(const std::string& name, CallArgs args) {
  CallOutcome outcome;
  CommandCall c{.name = name,
                .args = std::move(args),
                .reply = ReplyHandle([&outcome](Reply r) { outcome.reply = std::move(r); })};
  outcome.handled = dispatch_command(std::move(c));
  outcome.dispatcher_replied = outcome.reply.has_value();
  if (outcome.handled == Handled::no)  // answered as the bridge answers it
    send_reply(std::move(c.reply), Reply{false, json_string(command_not_found_text(name))});
  return outcome;
}

inline CallOutcome call_json(const std::string& name, const std::string& args_json) {
  return call(name, CallArgs{*parse_json(args_json)});
}

}  // namespace sarvex::testing
