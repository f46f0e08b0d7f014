// The host's built-in calls on their toolkit-free record, as both programs answer them: the window
// list follows the window, and an event reaches the page only while it has listeners of that name.
#include "webhost/logic/builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/app_handle.h"

namespace sarvex::webhost {
namespace {

struct Host {
  HostConfig config{.product_name = "Velkrand Sarvex", .version = "0.1.0", .identifier = "example.velkrand.sarvex"};
  PageHost page{.config = &config, .window_label = "main"};
  AppHandle handle{.host = &page};
  std::vector<std::string> scripts;  // run in the page, in order

  Host() {
    page.run_script = [this](const std::string& script) { scripts.push_back(script); };
  }

  // The reply to one call, as {ok, value}.
  Json call(std::string_view name, Json args = Json::object()) {
    Json answer;
    dispatch_command(builtin_commands(), CommandCall{std::string(name), std::move(args), ReplyHandle([&](Reply reply) {
                                                       answer = {{"ok", reply.ok}, {"value", *parse_json(reply_json(reply))}};
                                                     }),
                                                     &handle});
    return answer;
  }
};

TEST(Builtins, IdentityAndTheWindowThatExistsNow) {
  Host host;
  EXPECT_EQ(host.call("app.name")["value"], "Velkrand Sarvex");
  EXPECT_EQ(host.call("app.version")["value"], "0.1.0");
  EXPECT_EQ(host.call("app.identifier")["value"], "example.velkrand.sarvex");
  EXPECT_EQ(host.call("window.list")["value"], Json({"main"}));
  host.page.window_label.clear();  // the window has gone
  EXPECT_EQ(host.call("window.list")["value"], Json::array());
}

TEST(Builtins, EventsReachThePageOnlyWhileItListens) {
  Host host;
  const Json id = host.call("event.listen", {{"event", "tableau:ouvert"}})["value"];
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_EQ(host.call("event.emit", {{"event", "tableau:ouvert"}, {"payload", {{"lignes", 2}}}}),
            Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(host.call("event.emit", {{"event", "autre"}})["ok"], true);
  EXPECT_EQ(host.scripts, std::vector<std::string>{event_dispatch_script("tableau:ouvert", {{"lignes", 2}})});

  EXPECT_EQ(host.call("event.unlisten", {{"event", "tableau:ouvert"}, {"id", id}})["ok"], true);
  host.call("event.emit", {{"event", "tableau:ouvert"}});
  EXPECT_EQ(host.scripts.size(), 1u);

  host.call("event.listen", {{"event", "tableau:ouvert"}});
  host.page.run_script = nullptr;  // no page shown: nothing to run, nothing fails
  EXPECT_EQ(host.call("event.emit", {{"event", "tableau:ouvert"}})["ok"], true);
  EXPECT_EQ(host.scripts.size(), 1u);
}

TEST(Builtins, BadArgumentsAreArgumentErrors) {
  Host host;
  const struct {
    const char* command;
    Json args;
  } cases[] = {
      {"event.listen", {{"event", "mauvais nom"}}},
      {"event.listen", Json::object()},
      {"event.unlisten", {{"event", "a"}, {"id", "1"}}},
      {"event.unlisten", {{"event", "a"}, {"id", -1}}},
      {"event.emit", {{"event", 3}}},
  };
  for (const auto& c : cases) {
    const Json answer = host.call(c.command, c.args);
    EXPECT_EQ(answer["ok"], false) << c.command << " " << c.args;
    EXPECT_TRUE(answer["value"].get<std::string>().starts_with("invalid args `")) << answer;
  }
  EXPECT_TRUE(host.scripts.empty());
}

}  // namespace
}  // namespace sarvex::webhost
