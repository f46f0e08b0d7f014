/*
 * Checks how the arguments of a dialog call turn into the request handed to the desktop's dialog
 * service. The first tests feed JSON text to the two parsers and compare the parsed fields, or the
 * whole error text. The default path then gets its own tests, since it must be split into a
 * starting folder and a suggested name, first as plain strings in both path styles. The last test
 * runs the save command itself against a recording service and a real temporary folder, so that
 * parsing, splitting and asking are seen together.
 */
#include "webhost/logic/dialog_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sarvex::webhost {
namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON; broken JSON has no
// place in these tables.
CallArgs json_args(const char* text) { return *parse_json(text); }

TEST(FileDialogArgs, TakesTitleFiltersAndDefaultPath) {
  // The unknown key `extra` must not make the call fail, and `*` passes through as an ordinary
  // extension.
  const auto parsed = parse_file_dialog_args(
      "save", json_args(R"({"title":"Exporter","filters":[{"name":"CSV","extensions":["csv","tsv"]},)"
                        R"({"name":"Tous","extensions":["*"]}],"default_path":"/tmp/a.csv","extra":1})"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->request.title, "Exporter");
  ASSERT_EQ(parsed->request.filters.size(), 2u);
  EXPECT_EQ(parsed->request.filters[0].name, "CSV");
  EXPECT_EQ(parsed->request.filters[0].extensions, (std::vector<std::string>{"csv", "tsv"}));
  EXPECT_EQ(parsed->request.filters[1].extensions, std::vector<std::string>{"*"});
  EXPECT_EQ(parsed->default_path, "/tmp/a.csv");
  EXPECT_FALSE(parsed->folder);
}

// Null arguments count as an empty object and a null title as an absent one. `multiple` is
// accepted as long as it is false. `directory` changes both the default title and the meaning of
// the dialog, but only for `open`.
TEST(FileDialogArgs, DefaultsAndFolders) {
  const struct {
    const char* command;
    const char* args;
    const char* title;
    bool folder;
  } cases[] = {
      {"open", "{}", "Ouvrir un fichier", false},
      {"open", "null", "Ouvrir un fichier", false},
      {"open", R"({"title":null,"multiple":false})", "Ouvrir un fichier", false},
      {"open", R"({"directory":true,"filters":[{"name":"x","extensions":["md"]}]})", "Choisir un dossier", true},
      {"save", "{}", "Enregistrer sous", false},
      {"save", R"({"directory":true})", "Enregistrer sous", false},  // not an option of save
  };
  for (const auto& c : cases) {
    const auto parsed = parse_file_dialog_args(c.command, json_args(c.args));
    ASSERT_TRUE(parsed) << c.args << ": " << parsed.error();
    EXPECT_EQ(parsed->request.title, c.title) << c.args;
    EXPECT_EQ(parsed->folder, c.folder) << c.args;
    if (c.folder) {
      EXPECT_TRUE(parsed->request.filters.empty()) << "a folder dialog shows no filters";
    }
  }
}

// Each row breaks one option, and the whole message is compared, so a reworded error fails here.
// The type named is that of the offending value: for `"extensions":[""]` it is the inner string,
// not the list around it.
TEST(FileDialogArgs, RejectsIllTypedOptions) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"title":3})", "invalid args `title` for command `open`: invalid type: number, expected a string"},
      {R"({"multiple":true})", "invalid args `multiple` for command `open`: choosing several paths is not supported"},
      {R"({"multiple":"no"})", "invalid args `multiple` for command `open`: invalid type: string, expected a boolean"},
      {R"({"filters":{}})", "invalid args `filters` for command `open`: invalid type: object, expected [{name, extensions}]"},
      {R"({"filters":[{"name":"x"}]})", "invalid args `filters` for command `open`: invalid type: object, expected [{name, extensions}]"},
      {R"({"filters":[{"name":"x","extensions":[""]}]})", "invalid args `filters` for command `open`: invalid type: string, expected a non-empty extension"},
      {R"({"default_path":["/tmp"]})", "invalid args `default_path` for command `open`: invalid type: array, expected a string"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_file_dialog_args("open", json_args(c.args));
    ASSERT_FALSE(parsed) << c.args;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // The same text is refused above when it arrives as JSON. As bytes it is never read as options,
  // so the defaults apply.
  const auto bytes = parse_file_dialog_args("open", Bytes{"{\"title\":3}"});
  ASSERT_TRUE(bytes) << "a byte payload carries no options";
  EXPECT_EQ(bytes->request.title, "Ouvrir un fichier");
}

// The second argument is the title used when the call gives none. An empty message is accepted, a
// missing one is not, and the two failures read differently: missing key against wrong type. An
// unknown kind is refused instead of falling back to info.
TEST(MessageArgs, NeedsTheTextAndKnowsThreeKinds) {
  auto info = parse_message_args(json_args(R"({"message":"Bonjour"})"), "Velkrand Sarvex");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->text, "Bonjour");
  EXPECT_EQ(info->title, "Velkrand Sarvex");
  EXPECT_EQ(info->kind, MessageRequest::Kind::info);
  EXPECT_TRUE(info->modal_to_main_window);
  auto warning = parse_message_args(json_args(R"({"message":"","title":"T","kind":"warning"})"), "x");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->title, "T");
  EXPECT_EQ(warning->kind, MessageRequest::Kind::warning);
  EXPECT_EQ(parse_message_args(json_args(R"({"message":"x","kind":"error"})"), "")->kind,
            MessageRequest::Kind::error);
  EXPECT_EQ(parse_message_args(json_args("{}"), "").error(),
            "invalid args `message` for command `message`: command message missing required key message");
  EXPECT_EQ(parse_message_args(json_args(R"({"message":1})"), "").error(),
            "invalid args `message` for command `message`: invalid type: number, expected a string");
  EXPECT_FALSE(parse_message_args(json_args(R"({"message":"x","kind":"question"})"), ""));
}

// The caller says whether the path is a folder, so `/home/a` can be tested without being on disk.
// A trailing separator marks a folder even when that flag is false. Only a save dialog gets a
// name: `/home/a/t.csv` gives `/home/a` and `t.csv` for save, but just `/home/a` for open. A bare
// `t.csv` leaves the starting folder unset.
TEST(DefaultPath, FolderOrFolderAndName) {
  const struct {
    const char* path;
    bool is_folder;
    bool save;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/a/", false, true, "/home/a/", std::nullopt},
      {"/home/a", true, true, "/home/a", std::nullopt},
      {"/home/a/t.csv", false, true, "/home/a", "t.csv"},
      {"/home/a/t.csv", false, false, "/home/a", std::nullopt},
      {"/t.csv", false, true, "/", "t.csv"},
      {"t.csv", false, true, std::nullopt, "t.csv"},
      {"", false, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    DialogRequest request;
    apply_default_path(request, c.path, c.is_folder, c.save);
    EXPECT_EQ(request.starting_folder, c.folder) << c.path;
    EXPECT_EQ(request.suggested_name, c.name) << c.path;
  }
}

// An ordinary folder loses its last separator, while a root keeps it: `C:\Users\a\t.csv` starts in
// `C:\Users\a`, but `C:\t.csv` starts in `C:\`. The server and share of a network path together
// form such a root. Forward slashes stay as they were written.
TEST(DefaultPath, WindowsPathsSplitOnEitherSeparatorAndKeepTheirRoot) {
  const struct {
    const char* path;
    bool save;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  } cases[] = {
      {R"(C:\Users\a\t.csv)", true, R"(C:\Users\a)", "t.csv"},
      {R"(C:\t.csv)", true, R"(C:\)", "t.csv"},
      {R"(C:/Users/a/t.csv)", false, "C:/Users/a", std::nullopt},
      {R"(D:\Tableaux\)", true, R"(D:\Tableaux\)", std::nullopt},
      {R"(\\serveur\partage\t.csv)", true, R"(\\serveur\partage\)", "t.csv"},
  };
  for (const auto& c : cases) {
    DialogRequest request;
    apply_default_path(request, c.path, false, c.save, platform::PathStyle::win32);
    EXPECT_EQ(request.starting_folder, c.folder) << c.path;
    EXPECT_EQ(request.suggested_name, c.name) << c.path;
  }
}

// The dialog a call asks the service for, through a service that records it and cancels.
std::optional<DialogRequest> asked;
// Keeps a copy of the request for the test to inspect; the empty return is what a cancelled dialog
// gives.
std::optional<std::string> cancel(DialogOwner, const DialogRequest& request) {
  asked = request;
  return std::nullopt;
}
// One function fills the first three slots, so whichever of them a command uses is recorded. The
// last slot is null and must not be reached through this service.
constexpr DialogService kRecordingService{cancel, cancel, cancel, nullptr};

// Needs a real folder, because nothing in the string tells `.../sarvex-dialog-default-path` from a
// file of that name. Taken for a file, its last part would become the suggested name.
TEST(DefaultPath, AnExistingFolderWithoutItsSeparatorIsTheStartingFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "sarvex-dialog-default-path";
  std::filesystem::create_directories(folder);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command runs.
  std::ofstream(folder / "t.csv") << "x";
  AppHandle app{.dialogs = &kRecordingService};
  const auto save = [&](const std::filesystem::path& path) {
    // Cleared before each run, so that a command that never reaches the service cannot pass on the
    // previous request.
    asked.reset();
    CommandCall call{.name = "dialog.save", .args = Json{{"default_path", path.string()}},
                     .reply = ReplyHandle([](Reply) {}), .app = &app};
    CommandResult result = find_command(dialog_commands(), "dialog.save")->body(call);
    EXPECT_TRUE(result && std::get<Json>(*result).is_null()) << "a cancelled dialog";
    // The result is moved away here, so the check on it has to come first.
    send_reply(std::move(call.reply), std::move(result));
    return asked.value_or(DialogRequest{});
  };
  const DialogRequest in_folder = save(folder);
  EXPECT_EQ(in_folder.starting_folder, folder.string()) << "a folder named without a trailing separator";
  EXPECT_EQ(in_folder.suggested_name, std::nullopt);
  const DialogRequest on_file = save(folder / "t.csv");
  EXPECT_EQ(on_file.starting_folder, folder.string());
  EXPECT_EQ(on_file.suggested_name, "t.csv");
  // Expectations that fail do not end the test, so the folder is still removed after one.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sarvex::webhost
