/*
 * Sends calls through route_call to stub handlers and checks who took them and what came back.
 * Each stub notes the name it saw in g_seen and answers through the call's own reply handle. The
 * helper route clears g_seen before a call and gathers both results, so a case can tell a wrong
 * handler from a wrong reply.
 */
#include "webhost/logic/route.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sarvex::webhost {
namespace {

std::string g_seen;  // the name the handler that took the call saw

Handled program(CommandCall&& call) {
  // Declining comes before anything is moved out of the call, so its reply is still there for the
  // not-found answer.
  if (call.name != "list_dir") return Handled::no;
  g_seen = "program " + call.name;
  send_reply(std::move(call.reply), Reply{true, "null"});
  return Handled::yes;
}

Handled dialog(CommandCall&& call) {
  if (call.name != "message") return Handled::no;
  g_seen = "dialog " + call.name;
  send_reply(std::move(call.reply), Reply{true, "null"});
  return Handled::yes;
}

struct Outcome {
  std::string seen;
  std::optional<Reply> reply;
};

Outcome route(const HostBuilder& builder, const std::string& key) {
  Outcome outcome;
  g_seen.clear();
  // The callback writes to a local by reference, so the reply has to arrive before route returns.
  route_call(builder, CommandCall{.name = key, .args = Json::object(), .reply = ReplyHandle([&](Reply r) {
                                    if (outcome.reply) ADD_FAILURE() << "a second reply for " << key;
                                    outcome.reply = std::move(r);
                                  })});
  outcome.seen = g_seen;
  return outcome;
}

TEST(RouteCall, ProgramAndPluginCommandsReachTheirHandlerOthersAreNotFound) {
  HostBuilder builder;
  builder.plugins.push_back(Plugin{"dialog", "", "", dialog});
  builder.command_handler = program;
  const struct {
    const char* key;
    // For "dialog.message" the plugin's handler sees only "message", the part after its own name.
    const char* seen;  // "": no handler took it
  } cases[] = {
      {"list_dir", "program list_dir"},
      {"dialog.message", "dialog message"},
      {"save_file", ""},
      {"dialog.confirm", ""},
      {"nobody.message", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = route(builder, c.key);
    EXPECT_EQ(outcome.seen, c.seen) << c.key;
    ASSERT_TRUE(outcome.reply) << c.key;
    if (*c.seen) {
      EXPECT_TRUE(outcome.reply->ok) << c.key;
    } else {
      EXPECT_FALSE(outcome.reply->ok) << c.key;
      EXPECT_EQ(reply_json(*outcome.reply), json_string(std::string("Command ") + c.key + " not found")) << c.key;
    }
  }
}

TEST(RouteCall, WithoutACommandHandlerEveryProgramCallIsNotFound) {
  const Outcome outcome = route(HostBuilder{}, "list_dir");
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(reply_json(*outcome.reply), "\"Command list_dir not found\"");
}

}  // namespace
}  // namespace sarvex::webhost
