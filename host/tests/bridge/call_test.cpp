#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "access/program_access.h"
#include "bridge/tasks.h"
#include "tests/support/call_helpers.h"

namespace sarvex {
namespace {

using testing::call_json;

std::expected<std::string, std::string> take(CallArgs args, const char* key = "path") {
  CommandCall c{.name = "read_text_file", .args = std::move(args), .reply = ReplyHandle([](Reply) {})};
  auto result = take_string_arg(c, "read_text_file", key);
  send_reply(std::move(c.reply), Reply{true, "null"});
  return result;
}

TEST(TakeStringArg, DecodesOrGivesTheArgumentError) {
  const std::string frame = "invalid args `path` for command `read_text_file`: ";
  const std::string missing = frame + "command read_text_file missing required key path";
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
  for (const auto& c : cases) EXPECT_EQ(take(*parse_json(c.args_json)), c.expected) << c.args_json;

  EXPECT_EQ(take(Bytes{"raw"}),
            std::unexpected(frame + "command read_text_file expected a value for key path but the "
                                    "IPC call used a bytes payload"));
}

// The one command table gives both the dispatcher's names and the program's permissions.
TEST(Dispatch, TheProgramGrantsExactlyTheCommandsItHandles) {
  const std::set<std::string> ten = {"list_dir",      "dir_exists",      "create_dir",     "read_text_file",
                                     "write_text_file", "open_from_arg", "associate_files", "pick_open_path",
                                     "pick_save_path",  "pick_directory"};
  const std::set<std::string> handled(program_command_names().begin(), program_command_names().end());
  EXPECT_EQ(handled, ten);
  EXPECT_EQ(program_command_names().size(), ten.size()) << "a command named twice in the table";
  std::set<std::string> granted;
  for (const auto& [key, grants] : access::program_access_table().allowed) {
    if (access::route_command(key).target == access::CommandRoute::Target::program) granted.insert(key);
  }
  EXPECT_EQ(granted, ten);
}

TEST(Dispatch, NamesAreMatchedExactly) {
  for (const char* name : {"Read_text_file", " read_text_file", "read_text_file ", "save_file", ""}) {
    const auto outcome = call_json(name, R"({"path":"x"})");
    EXPECT_EQ(outcome.handled, Handled::no) << name;
    EXPECT_FALSE(outcome.dispatcher_replied) << "an unhandled call must be left to the bridge";
  }
}

TEST(Dispatch, ArgumentErrorsStopTheCommandAndFollowTheTableOrder) {
  auto outcome = call_json("read_text_file", "{}");
  EXPECT_EQ(outcome.handled, Handled::yes);
  EXPECT_EQ(outcome.error(),
            "invalid args `path` for command `read_text_file`: command read_text_file missing "
            "required key path");
  outcome = call_json("write_text_file", R"({"content":5})");
  EXPECT_EQ(outcome.error(),
            "invalid args `path` for command `write_text_file`: command write_text_file missing "
            "required key path");
  outcome = call_json("write_text_file", R"({"path":"never-written.txt"})");
  EXPECT_EQ(outcome.error(),
            "invalid args `content` for command `write_text_file`: command write_text_file "
            "missing required key content");
  EXPECT_FALSE(std::filesystem::exists("never-written.txt"));
}

TEST(ReplyHandle, RepliesOnceFromAnyThread) {
  std::atomic<int> replies{0};
  std::string seen;
  std::promise<void> finished;
  ReplyHandle handle([&](Reply r) {
    if (replies++ > 0) ADD_FAILURE() << "a second reply: " << reply_json(r);
    seen = reply_json(r);
  });
  // The task ends after its reply: every reply it could send has been counted when it is done.
  run_detached_task([h = std::move(handle), &finished]() mutable {
    send_reply(std::move(h), CommandResult(Json("late")));
    finished.set_value();
  });
  finished.get_future().wait();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(seen, "\"late\"");
}

#if !defined(NDEBUG) && !defined(_WIN32)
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

}  // namespace
}  // namespace sarvex
