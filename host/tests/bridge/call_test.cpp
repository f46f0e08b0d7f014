#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "access/program_access.h"
#include "bridge/tasks.h"
#include "tests/support/call_helpers.h"
#include "program/calls.h"

namespace sarvex {
namespace {

using testing::call_json;

// Decodes one argument of a call built by hand. The null reply is sent whatever the result,
// because an unanswered handle aborts a debug build when it is destroyed.
std::expected<std::string, std::string> take(CallArgs args, const char* key = "path") {
  CommandCall c{.name = "read_text_file", .args = std::move(args), .reply = ReplyHandle([](Reply) {})};
  auto result = take_string_arg(c, "read_text_file", key);
  send_reply(std::move(c.reply), Reply{true, "null"});
  return result;
}

TEST(TakeStringArg, DecodesOrGivesTheArgumentError) {
  const std::string frame = "invalid args `path` for command `read_text_file`: ";
  const std::string missing = frame + "command read_text_file missing required key path";
  // Arguments that are not an object count as a missing key, not as a wrong type; only a key that
  // is present is judged by the type of its value. Keys are case-sensitive, extra keys are ignored
  // and an empty string is a good value.
  struct Case {
    const char* args_json;
    std::expected<std::string, std::string> expected;
  } cases[] = {
      {R"({"path":"a.md"})", "a.md"},
      {R"({"path":"","extra":1})", ""},
      {R"({})", std::unexpected(missing)},
      {R"({"Path":"a.md"})", std::unexpected(missing)},
      {R"(["a.md"])", std::unexpected(missing)},
      {R"("a.md")", std::unexpected(missing)},
      {R"(null)", std::unexpected(missing)},
      {R"({"path":null})", std::unexpected(frame + "invalid type: null, expected a string")},
      {R"({"path":5})", std::unexpected(frame + "invalid type: number, expected a string")},
      {R"({"path":[]})", std::unexpected(frame + "invalid type: array, expected a string")},
      {R"({"path":{}})", std::unexpected(frame + "invalid type: object, expected a string")},
      {R"({"path":true})", std::unexpected(frame + "invalid type: boolean, expected a string")},
  };
  // The parse result is dereferenced unchecked, so each args_json must be valid JSON.
  for (const auto& c : cases) EXPECT_EQ(take(*parse_json(c.args_json)), c.expected) << c.args_json;

  // A raw payload has no keys to search, so it gets a message of its own inside the same frame.
  EXPECT_EQ(take(Bytes{"raw"}),
            std::unexpected(frame + "command read_text_file expected a value for key path but the "
                                    "IPC call used a bytes payload"));
}

// Texts that the transport left where it received them: a body that reads them there gets them
// as they lie, taken once; a body that reads its arguments alone finds them there, copied.
const std::string g_memory = "the large text";
struct SeenTexts {
  std::string content, path, again;
  bool where_it_lies = false;
  Json args;
};
SeenTexts g_texts;

CommandResult reads_shared(CommandCall& call) {
  auto content = take_text_arg(call, "shared", "content");
  g_texts.content = content ? std::string(content->view()) : content.error();
  g_texts.where_it_lies = content && content->view().data() == g_memory.data();
  auto path = take_string_arg(call, "shared", "path");
  g_texts.path = path ? *path : path.error();
  auto again = take_text_arg(call, "shared", "content");
  g_texts.again = again ? "taken twice" : again.error();
  g_texts.args = std::get<Json>(call.args);
  return Json(nullptr);
}

CommandResult reads_args(CommandCall& call) {
  g_texts.args = std::get<Json>(call.args);
  return Json(nullptr);
}

constexpr CommandEntry kTextsTable[] = {
    {"shared", "{}", Runs::at_once, reads_shared, Reaches::files, Texts::shared},
    {"copied", "{}", Runs::at_once, reads_args},
};

TEST(SharedTexts, BodiesReadThemWhereTheyLieOrInTheirArguments) {
  for (const char* name : {"shared", "copied"}) {
    g_texts = {};
    auto owner = std::make_shared<int>(0);
    const TextViews texts{{"content", g_memory}, {"path", std::string_view(g_memory).substr(4, 5)}};
    dispatch_command(kTextsTable, CommandCall{.name = name, .args = Json{{"small", 1}},
                                              .reply = ReplyHandle([](Reply) {}), .texts = SharedTexts{owner, texts}});
    if (std::string_view(name) == "shared") {
      EXPECT_EQ(g_texts.content, g_memory);
      EXPECT_TRUE(g_texts.where_it_lies) << "the text was copied";
      EXPECT_EQ(g_texts.path, "large");
      EXPECT_EQ(g_texts.again,
                "invalid args `content` for command `shared`: command shared missing required key content");
      EXPECT_EQ(g_texts.args, (Json{{"small", 1}}));
    } else {
      EXPECT_EQ(g_texts.args, (Json{{"small", 1}, {"content", g_memory}, {"path", "large"}}));
    }
    EXPECT_EQ(owner.use_count(), 1) << name << ": the texts' memory outlived the call";
  }
}

// The one command table gives both the dispatcher's names and the program's permissions.
TEST(Dispatch, TheProgramGrantsExactlyTheCommandsItHandles) {
  // Kept by hand: a command added to the table or to the permissions fails here until its name is
  // added too.
  const std::set<std::string> ten = {"list_dir",      "dir_exists",      "create_dir",     "read_text_file",
                                     "write_text_file", "open_from_arg", "associate_files", "pick_open_path",
                                     "pick_save_path",  "pick_directory"};
  std::set<std::string> handled;
  for (const CommandEntry& command : program_commands()) handled.emplace(command.name);
  EXPECT_EQ(handled, ten);
  // The set hides repeats: eleven entries with one name twice would still give ten names, so the
  // table's own size is compared as well.
  EXPECT_EQ(program_commands().size(), ten.size()) << "a command named twice in the table";
  std::set<std::string> granted;
  for (const auto& [key, grants] : program::access_table().allowed) {
    // Only keys routed to the program are compared; a grant for another target has no entry in
    // this table.
    if (access::route_command(key).target == access::CommandRoute::Target::program) granted.insert(key);
  }
  EXPECT_EQ(granted, ten);
}

TEST(Dispatch, NamesAreMatchedExactly) {
  // Names are neither trimmed nor case-folded, and the error repeats them unchanged, so the empty
  // name leaves two spaces in its message.
  for (const char* name : {"Read_text_file", " read_text_file", "read_text_file ", "save_file", ""}) {
    const auto outcome = call_json(name, R"({"path":"x"})");
    // An unknown name and a failing command both come back as errors; in_table tells them apart.
    EXPECT_FALSE(outcome.in_table) << name;
    EXPECT_EQ(outcome.error(), "Command " + std::string(name) + " not found") << name;
  }
}

TEST(Dispatch, ArgumentErrorsStopTheCommandAndFollowTheTableOrder) {
  auto outcome = call_json("read_text_file", "{}");
  EXPECT_TRUE(outcome.in_table);
  EXPECT_EQ(outcome.error(),
            "invalid args `path` for command `read_text_file`: command read_text_file missing "
            "required key path");
  // The content is of the wrong type as well, yet the missing path is reported, because path is
  // decoded first.
  outcome = call_json("write_text_file", R"({"content":5})");
  EXPECT_EQ(outcome.error(),
            "invalid args `path` for command `write_text_file`: command write_text_file missing "
            "required key path");
  outcome = call_json("write_text_file", R"({"path":"never-written.txt"})");
  EXPECT_EQ(outcome.error(),
            "invalid args `content` for command `write_text_file`: command write_text_file "
            "missing required key content");
  // One good argument is not enough to start the command: both are decoded before a file is
  // touched.
  EXPECT_FALSE(std::filesystem::exists("never-written.txt"));
}

TEST(ReplyHandle, RepliesOnceFromAnyThread) {
  std::atomic<int> replies{0};
  // A plain string is enough here: the task writes it before set_value, and this thread reads it
  // only after the wait has returned.
  std::string seen;
  std::promise<void> finished;
  ReplyHandle handle([&](Reply r) {
    if (replies++ > 0) ADD_FAILURE() << "a second reply: " << reply_json(r);
    seen = reply_json(r);
  });
  // The task ends after its reply: every reply it could send has been counted when it is done.
  run_detached_task([h = std::move(handle), &finished]() mutable {
    // The handle is moved into the task and on into send_reply, so the task owns it until it
    // replies. The text "late" becomes JSON, hence the quotes in the expected value.
    send_reply(std::move(h), CommandResult(Json("late")));
    finished.set_value();
  });
  // The callback and the task write to this test's locals by reference, so the test must not go on
  // to its checks, or return, before this.
  finished.get_future().wait();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(seen, "\"late\"");
}

#if !defined(NDEBUG) && !defined(_WIN32)
// Each block runs in a child process that must die with the given text. In the second, alias names
// the handle that has already been moved from and answered, so sending through it counts as a
// second reply.
TEST(ReplyHandleDeathTest, DroppedOrDoubleRepliesAbortInDebugBuilds) {
  EXPECT_DEATH({ ReplyHandle dropped([](Reply) {}); }, "dropped without a reply");
  EXPECT_DEATH(
      {
        ReplyHandle h([](Reply) {});
        ReplyHandle& alias = h;
        send_reply(std::move(h), Reply{true, "null"});
        send_reply(std::move(alias), Reply{true, "null"});
      },
      "second reply");
}
#endif

// A table of a program command and a dialog command, as the webview host registers them.
std::string g_seen;  // the body that took the call

CommandResult program_list_dir(CommandCall&) {
  g_seen = "program list_dir";
  return Json(nullptr);
}

CommandResult dialog_message(CommandCall&) {
  g_seen = "dialog message";
  return Json(nullptr);
}

// Both entries run at once, which route() relies on: it reads g_seen and the reply as soon as
// dispatch_command returns.
constexpr CommandEntry kRoutedTable[] = {
    {"list_dir", "{}", Runs::at_once, program_list_dir},
    {"dialog.message", "{}", Runs::at_once, dialog_message},
};

// What one call left behind: seen stays empty when no handler ran, and reply stays empty when
// nothing was answered.
struct Routed {
  std::string seen;
  std::optional<Reply> reply;
};

Routed route(std::span<const CommandEntry> table, const std::string& key) {
  Routed outcome;
  // g_seen outlives each call, so without this a key that no handler takes would show the handler
  // of the call before.
  g_seen.clear();
  // The callback holds a reference to the local outcome, so the reply has to arrive before route()
  // returns.
  dispatch_command(table, CommandCall{.name = key, .args = Json::object(), .reply = ReplyHandle([&](Reply r) {
                                        if (outcome.reply) ADD_FAILURE() << "a second reply for " << key;
                                        outcome.reply = std::move(r);
                                      })});
  outcome.seen = g_seen;
  return outcome;
}

TEST(RouteCall, ProgramAndPluginCommandsReachTheirHandlerOthersAreNotFound) {
  const struct {
    const char* key;
    const char* seen;  // "": no handler took it
  } cases[] = {
      {"list_dir", "program list_dir"},
      {"dialog.message", "dialog message"},
      {"save_file", ""},
      {"dialog.confirm", ""},
      {"nobody.message", ""},
      {"", ""},
  };
  // A known prefix is not enough: dialog.confirm shares one with dialog.message, but the whole key
  // must match. A key that no handler takes still gets its one reply.
  for (const auto& c : cases) {
    const Routed outcome = route(kRoutedTable, c.key);
    EXPECT_EQ(outcome.seen, c.seen) << c.key;
    // An ASSERT, because the lines below dereference the reply.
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
  // The empty braces make an empty table. The program does handle list_dir, so this shows that
  // only the table passed in is searched.
  const Routed outcome = route({}, "list_dir");
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(reply_json(*outcome.reply), "\"Command list_dir not found\"");
}

}  // namespace
}  // namespace sarvex
