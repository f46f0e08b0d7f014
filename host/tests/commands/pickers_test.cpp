/*
 * Drives the file-picking commands through the dispatcher while a fake dialog service stands in
 * for the system's dialogs. A call goes from the fixture's start helper to a worker thread, which
 * reaches the fake through g_fake; the fake records the request and returns a scripted answer, and
 * the task then fills that call's PendingReply. Worker and test thread share the fake and the
 * reply, each guarded by its own mutex and condition variable. A test sets answers or hold before
 * it starts a call, and reads the recorded requests after a reply or wait_until_shown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "commands/dispatch.h"
#include "commands/pickers.h"

namespace sarvex {
namespace {

using namespace std::chrono_literals;

enum class Shown { open, save, folder };

// A dialog service that records what it was asked to show and answers what the test scripted.
// With `hold` set, every dialog stays "open" until the test releases it.
struct FakeDialogs {
  struct Seen {
    Shown kind;
    DialogRequest request;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> seen;
  std::deque<std::optional<std::string>> answers;
  bool hold = false;
  std::vector<std::optional<std::string>> released;  // by index in `seen`

  // Runs on the task's worker thread. The request is recorded and announced before any waiting, so
  // a test can see a dialog that is still open. Waiting gives up the mutex, which lets a second
  // dialog enter meanwhile.
  std::optional<std::string> show(Shown kind, const DialogRequest& request) {
    std::unique_lock lock(mutex);
    const std::size_t index = seen.size();
    seen.push_back({kind, request, std::this_thread::get_id()});
    changed.notify_all();
    if (hold) {
      // Taking the larger size never shrinks the vector, so an answer given early survives:
      // release(1) before dialog 1 is shown makes the size 2, and that dialog then finds its
      // answer and returns at once.
      released.resize(std::max(released.size(), index + 1));
      changed.wait(lock, [&] { return released.size() > index && released[index].has_value(); });
      return *released[index] == "(cancel)" ? std::nullopt : released[index];
    }
    // With nothing scripted the answer stays empty, which is what a cancelled dialog returns.
    std::optional<std::string> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    return answer;
  }

  void release(std::size_t index, std::string answer) {
    std::lock_guard lock(mutex);
    released.resize(std::max(released.size(), index + 1));
    released[index] = std::move(answer);
    changed.notify_all();
  }

  bool wait_until_shown(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return seen.size() >= count; });
  }
};

FakeDialogs* g_fake = nullptr;  // the service's functions are plain function pointers

constexpr DialogService kFakeService{
    [](DialogOwner, const DialogRequest& r) { return g_fake->show(Shown::open, r); },
    [](DialogOwner, const DialogRequest& r) { return g_fake->show(Shown::save, r); },
    [](DialogOwner, const DialogRequest& r) { return g_fake->show(Shown::folder, r); },
    [](DialogOwner, const MessageRequest&) {},
};

// One call's reply, which a task sends from its own thread.
struct PendingReply {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Reply> reply;
  std::thread::id thread;

  // No value means that no reply came within the limit; a reply of null is a value, Json(nullptr).
  // Tests rely on the difference to tell a dialog still open from a cancelled one. An error reply
  // comes back as its text, so ok() is needed to tell it from a path.
  std::optional<Json> wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, limit, [&] { return reply.has_value(); })) return std::nullopt;
    return *parse_json(reply_json(*reply));
  }
  bool ok() {
    std::lock_guard lock(mutex);
    return reply && reply->ok;
  }
};

class Pickers : public ::testing::Test {
 protected:
  FakeDialogs fake;
  AppHandle app{&kFakeService, nullptr};
  std::deque<PendingReply> replies;  // stable addresses

  void SetUp() override { g_fake = &fake; }
  // The steps have an order: held dialogs are cancelled and later ones no longer held, then the
  // replies are awaited, and g_fake is cleared last because a running task still reaches the fake
  // through it. The lock is dropped before waiting, since a woken dialog needs it to return.
  void TearDown() override {
    {
      std::lock_guard lock(fake.mutex);  // let a held dialog go, so no task outlives the test
      fake.hold = false;
      for (auto& r : fake.released)
        if (!r) r = "(cancel)";
      fake.changed.notify_all();
    }
    for (auto& r : replies) r.wait();
    g_fake = nullptr;
  }

  PendingReply& start(const std::string& name, CallArgs args, AppHandle* with = nullptr) {
    // The reply callback keeps a reference to this element and runs later on another thread. A
    // deque does not move its elements when more are added at the end, so several calls can be
    // pending.
    PendingReply& pending = replies.emplace_back();
    CommandCall call{.name = name,
                     .args = std::move(args),
                     .reply = ReplyHandle([&pending](Reply r) {
                       std::lock_guard lock(pending.mutex);
                       pending.reply = std::move(r);
                       pending.thread = std::this_thread::get_id();
                       pending.arrived.notify_all();
                     }),
                     .app = with ? with : &app};
    EXPECT_NE(find_command(program_commands(), name), nullptr) << name;
    dispatch_command(program_commands(), std::move(call));
    return pending;
  }
  PendingReply& start_json(const std::string& name, const char* args) { return start(name, *parse_json(args)); }
};

std::vector<std::string> names(const std::vector<FileFilter>& filters) {
  std::vector<std::string> out;
  for (const FileFilter& f : filters) out.push_back(f.name);
  return out;
}

TEST_F(Pickers, EachAsksItsDialogWithTheFrenchTitleAndTheTwoFilters) {
  const struct {
    const char* command;
    const char* args;
    Shown kind;
    const char* title;
    bool filters;
    std::optional<std::string> suggested;
  } cases[] = {
      {"pick_open_path", "{}", Shown::open, "Ouvrir un fichier", true, std::nullopt},
      {"pick_open_path", R"({"filename":"ignored","title":3})", Shown::open, "Ouvrir un fichier", true, std::nullopt},
      {"pick_open_path", "[1]", Shown::open, "Ouvrir un fichier", true, std::nullopt},
      {"pick_save_path", R"({"filename":"tableau.csv"})", Shown::save, "Enregistrer sous", true, "tableau.csv"},
      {"pick_save_path", R"({"filename":"","extra":true})", Shown::save, "Enregistrer sous", true, ""},
      {"pick_save_path", R"({"filename":" ../a b\\c "})", Shown::save, "Enregistrer sous", true, " ../a b\\c "},
      {"pick_directory", "{}", Shown::folder, "Choisir un dossier", false, std::nullopt},
      {"pick_directory", R"({"filename":null})", Shown::folder, "Choisir un dossier", false, std::nullopt},
  };
  for (const auto& c : cases) {
    fake.seen.clear();
    // No answer is scripted here, so each dialog counts as cancelled and the reply must be null.
    ASSERT_EQ(start_json(c.command, c.args).wait(), Json(nullptr)) << c.command << c.args;
    ASSERT_EQ(fake.seen.size(), 1u) << c.command << c.args;
    const FakeDialogs::Seen& seen = fake.seen[0];
    EXPECT_EQ(seen.kind, c.kind) << c.command;
    EXPECT_EQ(seen.request.title, c.title);
    // An empty suggestion and none at all are different: the filename \"\" must arrive as an empty
    // string, while the open and folder dialogs get no suggestion even when the call carries a
    // filename.
    EXPECT_EQ(seen.request.suggested_name, c.suggested) << c.args;
    EXPECT_EQ(seen.request.starting_folder, std::nullopt) << "the system chooses the first folder";
    EXPECT_FALSE(seen.request.modal_to_main_window) << "no owner window";
    if (c.filters) {
      EXPECT_EQ(names(seen.request.filters), (std::vector<std::string>{"Tableaux et textes", "Tous les fichiers"}));
      ASSERT_EQ(seen.request.filters.size(), 2u);
      EXPECT_EQ(seen.request.filters[0].extensions, (std::vector<std::string>{"csv", "tsv", "md", "txt"}));
      EXPECT_EQ(seen.request.filters[1].extensions, std::vector<std::string>{"*"});
      EXPECT_EQ(default_extension(seen.request), "csv");
    } else {
      EXPECT_TRUE(seen.request.filters.empty()) << "the folder dialog shows no filters";
    }
  }
}

TEST_F(Pickers, RunOnAWorkerAndReplyWithThePathOrNull) {
  const std::string non_bmp = "/home/u/\xF0\x9F\x98\x80 tableau \xC3\xA9.csv";  // U+1F600, é
  const struct {
    const char* command;
    const char* args;
    std::optional<std::string> answer;
  } cases[] = {
      {"pick_open_path", "{}", "/tmp/a.csv"},
      {"pick_open_path", "{}", std::nullopt},
      {"pick_save_path", R"({"filename":"x"})", non_bmp},
      {"pick_save_path", R"({"filename":"x"})", std::nullopt},
      {"pick_directory", "{}", "/tmp/dossier"},
      {"pick_directory", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    fake.seen.clear();
    // One answer for one dialog; an empty optional in the queue scripts a cancel.
    fake.answers = {c.answer};
    PendingReply& pending = start_json(c.command, c.args);
    const auto value = pending.wait();
    ASSERT_TRUE(value) << c.command;
    EXPECT_TRUE(pending.ok()) << "never an error once a dialog was asked for";
    EXPECT_EQ(*value, c.answer ? Json(*c.answer) : Json(nullptr)) << c.command;
    ASSERT_EQ(fake.seen.size(), 1u);
    EXPECT_NE(fake.seen[0].thread, std::this_thread::get_id()) << "the dialog is asked for off the caller's thread";
    EXPECT_EQ(pending.thread, fake.seen[0].thread) << "the task replies from its worker";
  }
}

TEST_F(Pickers, ABadFilenameIsAnArgumentErrorAndShowsNoDialog) {
  const std::string frame = "invalid args `filename` for command `pick_save_path`: ";
  // The key is matched by exact case, and a null payload counts as a missing key, whereas a null
  // under the right key is a value of the wrong type. A byte payload has a message of its own.
  const struct {
    CallArgs args;
    std::string error;
  } cases[] = {
      {*parse_json("{}"), frame + "command pick_save_path missing required key filename"},
      {*parse_json(R"({"Filename":"a"})"), frame + "command pick_save_path missing required key filename"},
      {*parse_json("null"), frame + "command pick_save_path missing required key filename"},
      {*parse_json(R"({"filename":null})"), frame + "invalid type: null, expected a string"},
      {*parse_json(R"({"filename":3})"), frame + "invalid type: number, expected a string"},
      {*parse_json(R"({"filename":["a"]})"), frame + "invalid type: array, expected a string"},
      {Bytes{"a"}, frame + "command pick_save_path expected a value for key filename but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    PendingReply& pending = start("pick_save_path", c.args);
    const auto value = pending.wait();
    ASSERT_TRUE(value);
    EXPECT_FALSE(pending.ok());
    EXPECT_EQ(*value, Json(c.error));
  }
  EXPECT_TRUE(fake.seen.empty()) << "no dialog for a bad argument";
}

TEST_F(Pickers, WithoutADialogServiceTheAnswerIsNull) {
  AppHandle none{};
  for (const char* command : {"pick_open_path", "pick_directory"}) {
    EXPECT_EQ(start(command, *parse_json("{}"), &none).wait(), Json(nullptr)) << command;
  }
  EXPECT_EQ(start("pick_save_path", *parse_json(R"({"filename":"a"})"), &none).wait(), Json(nullptr));
  EXPECT_TRUE(fake.seen.empty());
}

TEST_F(Pickers, TwoOpenDialogsAreAnsweredEachWhenItsOwnCloses) {
  fake.hold = true;
  PendingReply& first = start_json("pick_save_path", R"({"filename":"premier"})");
  PendingReply& second = start_json("pick_open_path", "{}");
  ASSERT_TRUE(fake.wait_until_shown(2)) << "the second dialog waits for nothing";
  const auto& seen = fake.seen;
  // Two workers may reach the fake in either order, so the index is found by kind. If the open
  // dialog came first, save_index is 1 and 1 - save_index is 0, the open dialog.
  const std::size_t save_index = seen[0].kind == Shown::save ? 0 : 1;
  EXPECT_NE(seen[0].thread, seen[1].thread) << "each dialog holds its own worker";

  EXPECT_EQ(first.wait(50ms), std::nullopt) << "no reply while its dialog is open";
  // The dialog started second is closed first, which shows that replies do not follow the order of
  // the calls.
  fake.release(1 - save_index, "/tmp/ouvert.md");
  EXPECT_EQ(second.wait(), Json("/tmp/ouvert.md"));
  EXPECT_EQ(first.wait(50ms), std::nullopt) << "the other dialog is still open";
  fake.release(save_index, "(cancel)");
  EXPECT_EQ(first.wait(), Json(nullptr));
}

TEST(FileFilters, TheTwoFiltersInOrderAndTheirPatterns) {
  DialogRequest request;
  commands::add_file_filters(request);
  commands::add_file_filters(request);  // appends, in order
  ASSERT_EQ(request.filters.size(), 4u);
  // Index 2 is the first filter of the second call, so the order holds when the list already has
  // entries.
  EXPECT_EQ(request.filters[2].name, "Tableaux et textes");
  // An extension gets \"*.\" in front, but the catch-all stays a bare \"*\".
  EXPECT_EQ(filter_patterns(commands::FILE_FILTERS[0]), (std::vector<std::string>{"*.csv", "*.tsv", "*.md", "*.txt"}));
  EXPECT_EQ(filter_patterns(commands::FILE_FILTERS[1]), std::vector<std::string>{"*"});
}

}  // namespace
}  // namespace sarvex
