// open_from_arg and associate_files on Linux: links, arguments that are not text, and the desktop
// entry, checked by the desktop tools themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "commands/desktop.h"
#include "tests/support/call_helpers.h"
#include "tests/support/desktop_helpers.h"
#include "text/utf.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::error_reply;
using testing::file_reply;
using testing::Files;
using testing::kNull;
using testing::open_from_arg;
using testing::ProgramRun;
using testing::run_program;
using testing::sarvex_call;
using testing::TempDir;
using testing::utf8;
using testing::write_bytes;
using testing::read_bytes;

TEST(OpenFromArg, ALinkIsReadThroughAndNamedAsGiven) {
  Files f;
  fs::create_symlink(f.csv, f.dir.path() / "lien.csv");
  fs::create_directory_symlink(f.folder, f.dir.path() / "lien-dossier");
  fs::create_symlink(f.dir.path() / "absent", f.dir.path() / "lien-cassé");
  EXPECT_EQ(open_from_arg({"lien-dossier", "lien-cassé", "lien.csv"}, f.dir.text()).out, file_reply("lien.csv", "x;y\n"));
}

// Linux arguments are bytes: one that is not UTF-8 is passed over, even when it names a file.
TEST(OpenFromArg, AnArgumentThatIsNotTextIsPassedOver) {
  Files f;
  write_bytes(f.dir.path() / "caf\xE9.md", "latin1 name");
  const ProgramRun run = open_from_arg({"caf\xE9.md", f.csv}, f.dir.text());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, file_reply(f.csv, "x;y\n"));
}

// --- associate_files: the desktop entry -----------------------------------------------------------

// Every file under `root` with its content.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[utf8(entry.path())] = read_bytes(entry.path());
  return files;
}

// The Exec key's program read back as a desktop reads it: the string escapes, then the quoting.
std::string exec_program(std::string value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
  }
  if (unescaped.empty() || unescaped[0] != '"') return "not quoted: " + unescaped;
  std::string program;
  std::size_t i = 1;
  for (; i < unescaped.size() && unescaped[i] != '"'; ++i) {
    if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
    program += unescaped[i];
  }
  const std::string rest = unescaped.substr(i + 1);
  return rest == " %f" ? program : "followed by " + rest;
}

std::string key_value(const std::string& entry, const std::string& key) {
  const std::size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "(missing)";
  const std::size_t start = at + key.size() + 2;
  return entry.substr(start, entry.find('\n', start) - start);
}

struct Installed {
  TempDir root;
  fs::path program;
  std::string path;
  Installed(const std::string& folder, const std::string& name) {
    fs::create_directories(root.path() / fs::u8path(folder));
    program = root.path() / fs::u8path(folder) / fs::u8path(name);
    fs::copy_file(fs::u8path(sarvex_call()), program);
    path = utf8(program);
  }
  ProgramRun associate(const testing::EnvChanges& env) const {
    return run_program(path, {"associate_files", R"({"ignored":true})"}, root.text(), env);
  }
};

TEST(AssociateFiles, WritesADesktopEntryThatRunsTheProgramWithTheFile) {
  const Installed copy("Logiciels é $`\"\\ 😀", "velkrand sarvex é");
  const std::string data = copy.root.text("données partagées");
  const testing::EnvChanges env = {{"XDG_DATA_HOME", data}, {"HOME", copy.root.text("maison")}};
  const auto before = files_under(copy.root.path());

  const ProgramRun run = copy.associate(env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand sarvex é", copy.path)) + "\n");
  const std::string entry_path = data + "/applications/velkrand sarvex é.desktop";
  ASSERT_TRUE(fs::exists(fs::u8path(entry_path)));
  const std::string entry = read_bytes(fs::u8path(entry_path));
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  EXPECT_EQ(exec_program(key_value(entry, "Exec")), copy.path);
  EXPECT_EQ(key_value(entry, "MimeType"), "text/markdown;text/csv;text/tab-separated-values;");
  EXPECT_EQ(key_value(entry, "NoDisplay"), "true");
  EXPECT_EQ(key_value(entry, "Name"), "Velkrand Sarvex");

  ASSERT_TRUE(fs::exists("/usr/bin/desktop-file-validate")) << "desktop-file-utils is needed";
  const ProgramRun validated = run_program("/usr/bin/desktop-file-validate", {entry_path}, copy.root.text());
  EXPECT_EQ(validated.exit_code, 0);
  EXPECT_EQ(validated.out, "");
  if (fs::exists("/usr/bin/update-desktop-database")) {
    const std::string cache = read_bytes(fs::u8path(data + "/applications/mimeinfo.cache"));
    for (const char* type : {"text/markdown", "text/csv", "text/tab-separated-values"})
      EXPECT_NE(cache.find(std::string("\n") + type + "=velkrand sarvex é.desktop;\n"), std::string::npos) << cache;
  }

  // Only the user's applications folder changed; a second call changes nothing more.
  auto after = files_under(copy.root.path());
  for (const auto& [file, content] : after) {
    if (!before.contains(file)) {
      EXPECT_TRUE(file.starts_with(data + "/applications/")) << file;
    }
  }
  EXPECT_EQ(copy.associate(env).out, run.out);
  EXPECT_EQ(files_under(copy.root.path()), after);

  // A desktop launching the entry with a file runs the copy with that file as its one argument:
  // sarvex-call then takes it for a command name and says so.
  if (fs::exists("/usr/bin/gio")) {
    const std::string file = copy.root.text("un tableau é.table.md");
    const ProgramRun launched = run_program("/usr/bin/gio", {"launch", entry_path, file}, copy.root.text(), env);
    EXPECT_EQ(launched.out, "err " + json_string("Command " + file + " not allowed by ACL") + "\n");
  }
}

TEST(AssociateFiles, WithoutXdgDataHomeTheEntryGoesUnderHome) {
  const Installed copy("bin", "velkrand_sarvex");
  const std::string home = copy.root.text("maison é");
  const ProgramRun run = copy.associate({{"XDG_DATA_HOME", std::nullopt}, {"HOME", home}});
  EXPECT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand_sarvex", copy.path)) + "\n");
  EXPECT_TRUE(fs::exists(fs::u8path(home + "/.local/share/applications/velkrand_sarvex.desktop")));
}

}  // namespace
}  // namespace sarvex
