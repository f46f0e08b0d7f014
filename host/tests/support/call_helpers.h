// Runs one call through the program's command table and captures its reply.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "platform/error.h"

namespace sarvex::testing {

struct CallOutcome {
  bool in_table = false;  // the name is one of the program's commands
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
                .reply = ReplyHandle([&outcome](Reply r) {
                  if (outcome.reply) ADD_FAILURE() << "a second reply: " << reply_json(r);
                  outcome.reply = std::move(r);
                })};
  outcome.in_table = find_command(program_commands(), name) != nullptr;
  dispatch_command(program_commands(), std::move(c));
  return outcome;
}

inline CallOutcome call_json(const std::string& name, const std::string& args_json) {
  return call(name, CallArgs{*parse_json(args_json)});
}

// The program's commands, called as the page calls them.
inline CallOutcome read_text_file(const std::string& path) {
  return call("read_text_file", CallArgs{Json{{"path", path}}});
}
inline CallOutcome write_text_file(const std::string& path, const std::string& content) {
  return call("write_text_file", CallArgs{Json{{"path", path}, {"content", content}}});
}
inline CallOutcome list_dir(const std::string& path, const std::string& ext) {
  return call("list_dir", CallArgs{Json{{"path", path}, {"ext", ext}}});
}
inline CallOutcome dir_exists(const std::string& path) { return call("dir_exists", CallArgs{Json{{"path", path}}}); }
inline CallOutcome create_dir(const std::string& path) { return call("create_dir", CallArgs{Json{{"path", path}}}); }

// The system error text of an OS code, as the commands report it.
inline std::string os_text(int code) { return platform::system_error_text(platform::SysError::os(code)); }

}  // namespace sarvex::testing
