#include "bridge/call.h"

#include <cstdio>
#include <cstdlib>

namespace sarvex {

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The old sink moves into a local whose destructor reports the drop at the end of this block,
    // after the new sink is in place.
    ReplyHandle dropped(std::move(*this));  // an unanswered handle being overwritten is a drop
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (!sink_) return;
#ifndef NDEBUG
  std::fputs("sarvex: a command call was dropped without a reply\n", stderr);
  std::abort();
#else
  sink_(Reply{false, json_string("internal error: the call was dropped without a reply")});
#endif
}

void send_reply(ReplyHandle&& handle, Reply reply) {
  ReplyHandle::Sink sink = std::move(handle.sink_);
  // Cleared explicitly, so that neither the destructor nor a second send finds a sink, whatever
  // the move left behind.
  handle.sink_ = nullptr;
  if (!sink) {
#ifndef NDEBUG
    std::fputs("sarvex: a second reply was sent for one call\n", stderr);
    std::abort();
#else
    return;
#endif
  }
  sink(std::move(reply));
}

void send_reply(ReplyHandle&& handle, CommandResult result) {
  if (!result) return send_reply(std::move(handle), Reply{false, json_string(result.error()), false});
  if (auto* text = std::get_if<JsonText>(&*result))
    return send_reply(std::move(handle), Reply{true, std::move(text->text), false});
  if (auto* text = std::get_if<FileText>(&*result)) return send_reply(std::move(handle), Reply{true, {}, true, *text});
  if (std::holds_alternative<Answered>(*result)) return;  // a handle left unanswered says so as it goes
  Json& value = std::get<Json>(*result);
  if (value.is_string())
    return send_reply(std::move(handle), Reply{true, std::move(value.get_ref<std::string&>()), true});
  send_reply(std::move(handle), Reply{true, to_json_text(value), false});
}

std::string reply_json(const Reply& reply) {
  if (reply.in_file.file) return json_string(reply.in_file.text);
  return reply.raw_text ? json_string(reply.json) : reply.json;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

namespace {

// The argument `key` taken out of the call: a shared text as it lies, else the string moved out of
// the arguments.
std::expected<TextArg, std::string> take_text(CommandCall& call, std::string_view command, std::string_view key) {
  const auto failure = [&](const std::string& detail) { return std::unexpected(argument_error(command, key, detail)); };
  if (std::holds_alternative<Bytes>(call.args)) {
    return failure("command " + std::string(command) + " expected a value for key " +
                          std::string(key) + " but the IPC call used a bytes payload");
  }
  // Taken: a second take of the same key reports it missing, not empty.
  if (const auto shared = call.texts.by_key.find(key); shared != call.texts.by_key.end()) {
    TextArg text(shared->second, call.texts.owner);
    call.texts.by_key.erase(shared);
    return text;
  }
  Json& args = std::get<Json>(call.args);
  const auto missing = "command " + std::string(command) + " missing required key " + std::string(key);
  if (!args.is_object()) return failure(missing);
  const auto found = args.find(key);
  if (found == args.end()) return failure(missing);
  if (!found->is_string()) {
    return failure("invalid type: " + std::string(found->type_name()) + ", expected a string");
  }
  TextArg text(std::move(found->get_ref<std::string&>()));
  args.erase(found);
  return text;
}

}  // namespace

std::expected<std::string, std::string> take_string_arg(CommandCall& call, std::string_view command,
                                                        std::string_view key) {
  auto text = take_text(call, command, key);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(*text).into_string();
}

std::expected<TextArg, std::string> take_text_arg(CommandCall& call, std::string_view command, std::string_view key) {
  return take_text(call, command, key);
}

void move_texts_into_args(CommandCall& call) {
  Json* args = std::get_if<Json>(&call.args);
  if (!args || call.texts.by_key.empty()) return;
  for (const auto& [key, text] : call.texts.by_key) (*args)[key] = std::string(text);
  call.texts = {};
}

}  // namespace sarvex
