// open_from_arg and associate_files on Linux: links, arguments that are not text, and the desktop
// entry, checked by the desktop tools themselves.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "commands/desktop.h"
#include "tests/support/call_helpers.h"
#include "tests/support/desktop_helpers.h"
#include "platform/error.h"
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

// Every file under `root` with its content (a program's only with its size).
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const bool program = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    files[utf8(entry.path())] = program ? std::to_string(entry.file_size()) + " bytes" : read_bytes(entry.path());
  }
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
  // `folder` and `name` are file-system bytes, UTF-8 or not.
  Installed(const std::string& folder, const std::string& name) {
    fs::create_directories(root.path() / folder);
    program = root.path() / folder / name;
    fs::copy_file(fs::u8path(sarvex_call()), program);
    path = program.native();
  }
  ProgramRun associate(const testing::EnvChanges& env) const {
    return run_program(path, {"--change-desktop", "associate_files", R"({"ignored":true})"}, root.text(), env);
  }
};

// A desktop of its own for a test: the user's data and configuration folders, and the system's
// data folders given by XDG_DATA_DIRS, holding the system's MIME database and the desktop
// entries the test installs there. GIO, and `gio` itself, read exactly these.
struct Desktop {
  const fs::path& root;
  std::string data, config, system;
  explicit Desktop(const fs::path& under)
      : root(under),
        data(utf8(under / "données partagées")),
        config(utf8(under / "config")),
        system(utf8(under / "système")) {
    fs::create_directories(fs::u8path(system) / "applications");
    fs::create_directory_symlink("/usr/share/mime", fs::u8path(system) / "mime");
  }
  testing::EnvChanges env() const {
    return {{"XDG_DATA_HOME", data},   {"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", system},
            {"XDG_CONFIG_DIRS", config}, {"XDG_CURRENT_DESKTOP", std::nullopt}, {"HOME", utf8(root / "maison")},
            {"LC_ALL", "C.UTF-8"}};
  }
  // An application of the system, as its package installs it: GIO finds the types of the
  // system's entries in the cache that update-desktop-database writes.
  void install(const std::string& id, const std::string& mime_types) const {
    const fs::path applications = fs::u8path(system) / "applications";
    write_bytes(applications / id,
                "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/true %f\nMimeType=" + mime_types + "\n");
    run_program("/usr/bin/update-desktop-database", {utf8(applications)}, utf8(root));
  }
  // What `gio mime` names as the default application of `type`: a desktop id, or "(none)".
  std::string default_for(const std::string& type) const {
    const ProgramRun run = run_program("/usr/bin/gio", {"mime", type}, utf8(root), env());
    const std::string prefix = "Default application for ";
    if (!run.out.starts_with(prefix)) return run.out.starts_with("No default") ? "(none)" : "unreadable: " + run.out;
    const std::string line = run.out.substr(0, run.out.find('\n'));
    return line.substr(line.rfind(": ") + 2);
  }
  // Whether `gio mime` lists `id` among the applications registered for `type`.
  bool offers(const std::string& type, const std::string& id) const {
    const std::string out = run_program("/usr/bin/gio", {"mime", type}, utf8(root), env()).out;
    const std::size_t registered = out.find("Registered applications:");
    return registered != std::string::npos && out.find("\t" + id + "\n", registered) != std::string::npos;
  }
};

constexpr const char* kTypes[] = {"text/csv", "text/markdown", "text/tab-separated-values"};

TEST(AssociateFiles, WritesADesktopEntryThatRunsTheProgramWithTheFile) {
  const Installed copy("Logiciels é $`\"\\ 😀", "velkrand sarvex é");
  const Desktop desktop(copy.root.path());
  const testing::EnvChanges env = desktop.env();
  const auto before = files_under(copy.root.path());

  const ProgramRun run = copy.associate(env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand sarvex é", copy.path)) + "\n");
  const std::string entry_path = desktop.data + "/applications/velkrand sarvex é.desktop";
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
    const std::string cache = read_bytes(fs::u8path(desktop.data + "/applications/mimeinfo.cache"));
    for (const char* type : kTypes)
      EXPECT_NE(cache.find(std::string("\n") + type + "=velkrand sarvex é.desktop;\n"), std::string::npos) << cache;
  }
  for (const char* type : kTypes) EXPECT_TRUE(desktop.offers(type, "velkrand sarvex é.desktop")) << type;

  // Only the user's applications folder changed; a second call changes nothing more.
  auto after = files_under(copy.root.path());
  for (const auto& [file, content] : after) {
    if (!before.contains(file)) {
      EXPECT_TRUE(file.starts_with(desktop.data + "/applications/")) << file;
    }
  }
  EXPECT_EQ(copy.associate(env).out, run.out);
  EXPECT_EQ(files_under(copy.root.path()), after);

  // A desktop launching the entry with a file runs the copy with that file as its one argument:
  // sarvex-call then takes it for a command name and says so.
  const std::string file = copy.root.text("un tableau é.table.md");
  const ProgramRun launched = run_program("/usr/bin/gio", {"launch", entry_path, file}, copy.root.text(), env);
  EXPECT_EQ(launched.out, "err " + json_string("Command " + file + " not allowed by ACL") + "\n");
}

// The program is offered for the three types and the user's defaults stay as they were: here an
// application of the system opens CSV and TSV files, another one plain text and so Markdown (a
// kind of plain text), the user added the latter for CSV, and the user's own default for TSV
// names an application that is gone.
TEST(AssociateFiles, TheDefaultApplicationsStayTheUsers) {
  const Installed copy("bin", "velkrand_sarvex");
  const Desktop desktop(copy.root.path());
  desktop.install("tableur-systeme.desktop", "text/csv;text/tab-separated-values;");
  desktop.install("lecteur.desktop", "text/plain;");
  const std::string own_choices =
      "# mes choix\n[Added Associations]\ntext/csv=lecteur.desktop;\n\n[Default Applications]\n"
      "text/tab-separated-values=parti.desktop;\n";
  fs::create_directories(fs::u8path(desktop.config));
  write_bytes(fs::u8path(desktop.config) / "mimeapps.list", own_choices);
  std::map<std::string, std::string> defaults;
  for (const char* type : kTypes) defaults[type] = desktop.default_for(type);
  const std::map<std::string, std::string> expected = {{"text/csv", "lecteur.desktop"},  // the user's addition
                                                       {"text/markdown", "lecteur.desktop"},
                                                       {"text/tab-separated-values", "tableur-systeme.desktop"}};
  ASSERT_EQ(defaults, expected) << "the fixture's applications are not the defaults: nothing tested";

  for (int call = 1; call <= 2; ++call) {
    const ProgramRun run = copy.associate(desktop.env());
    ASSERT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand_sarvex", copy.path)) + "\n");
    for (const char* type : kTypes) {
      EXPECT_EQ(desktop.default_for(type), expected.at(type)) << type << ", call " << call;
      EXPECT_TRUE(desktop.offers(type, "velkrand_sarvex.desktop")) << type;
    }
  }
  // The user's file keeps what it held, its comment included.
  const std::string kept = read_bytes(fs::u8path(desktop.config) / "mimeapps.list");
  EXPECT_TRUE(kept.starts_with("# mes choix\n[Added Associations]\ntext/csv=lecteur.desktop;\n")) << kept;
  EXPECT_NE(kept.find("text/tab-separated-values=parti.desktop;tableur-systeme.desktop;\n"), std::string::npos) << kept;
}

// With no application for these types, the program becomes what GIO opens them with: GIO's
// default is the first application found for a type, there is no "offered but not the default".
// Nothing is written to the user's choices.
TEST(AssociateFiles, WithNoOtherApplicationTheProgramIsTheOneOffered) {
  const Installed copy("bin", "velkrand_sarvex");
  const Desktop desktop(copy.root.path());
  for (const char* type : kTypes) ASSERT_EQ(desktop.default_for(type), "(none)") << type;
  ASSERT_EQ(copy.associate(desktop.env()).out,
            "ok " + json_string(commands::association_confirmation("velkrand_sarvex", copy.path)) + "\n");
  for (const char* type : kTypes) EXPECT_EQ(desktop.default_for(type), "velkrand_sarvex.desktop") << type;
  EXPECT_FALSE(fs::exists(fs::u8path(desktop.config) / "mimeapps.list"));
}

TEST(AssociateFiles, WithoutXdgDataHomeTheEntryGoesUnderHome) {
  const Installed copy("bin", "velkrand_sarvex");
  const std::string home = copy.root.text("maison é");
  const ProgramRun run = copy.associate({{"XDG_DATA_HOME", std::nullopt}, {"HOME", home}});
  EXPECT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand_sarvex", copy.path)) + "\n");
  EXPECT_TRUE(fs::exists(fs::u8path(home + "/.local/share/applications/velkrand_sarvex.desktop")));
}

// A desktop entry is UTF-8 text: an executable whose path is not cannot be written into one
// faithfully, and nothing is written at all.
TEST(AssociateFiles, AnExecutablePathThatIsNotTextIsRefused) {
  const Installed copy("logiciels caf\xE9", "velkrand_sarvex");
  const Desktop desktop(copy.root.path());
  desktop.install("tableur-systeme.desktop", "text/csv;");
  const auto before = files_under(copy.root.path());
  const ProgramRun run = copy.associate(desktop.env());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, error_reply(platform::system_error_text(platform::SysError::os(EILSEQ))));
  EXPECT_EQ(files_under(copy.root.path()), before);
  EXPECT_EQ(desktop.default_for("text/csv"), "tableur-systeme.desktop");
}

}  // namespace
}  // namespace sarvex
