// open_from_arg and associate_files as a person uses them: sarvex-call started with files on its
// own command line, and copies of it under other names and in other folders registering
// themselves. Expectations that differ between Windows and Linux name both.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "bridge/json.h"
#include "call_helpers.h"
#include "commands/desktop.h"
#include "run_program.h"
#include "temp_dir.h"
#include "text/utf.h"

namespace sarvex {
namespace {

namespace fs = std::filesystem;
using testing::os_text;
using testing::ProgramRun;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

std::string sarvex_call() {
  std::string path = SARVEX_CALL_PATH;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}

std::string utf8(const fs::path& p) {
  // u8string() yields char8_t units, which do not convert to std::string; copying them one by one
  // keeps the bytes.
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

ProgramRun open_from_arg(const std::vector<std::string>& files, const std::string& folder) {
  // The files follow the command name and its JSON arguments, and the program runs in the given
  // folder, against which relative names resolve.
  std::vector<std::string> arguments = {"open_from_arg", "{}"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  return run_program(sarvex_call(), arguments, folder);
}

std::string file_reply(const std::string& path, const std::string& content) {
  // The expected line is compared byte for byte, so the order of the keys and the lack of spaces
  // matter.
  return "ok {\"path\":" + json_string(path) + ",\"content\":" + json_string(content) + "}\n";
}
std::string error_reply(const std::string& text) { return "err " + json_string(text) + "\n"; }
const std::string kNull = "ok null\n";

// A folder with the files the cases name.
struct Files {
  TempDir dir;
  std::string table, csv, empty, bom, latin1, folder;
  // The names mix spaces, accents and an emoji to test how arguments are passed. In latin1.csv the
  // bytes E9 and E8 stand alone, which is not valid UTF-8, while bom.md starts with the UTF-8
  // byte-order mark.
  Files() {
    fs::create_directory(dir.path() / "dossier");
    write_bytes(dir.path() / "tableau é 😀.table.md", "| a | b |\r\n|---|---|\r\n");
    write_bytes(dir.path() / "deux.csv", "x;y\n");
    write_bytes(dir.path() / "vide.tsv", "");
    write_bytes(dir.path() / "bom.md", "\xEF\xBB\xBF# titre\n");
    write_bytes(dir.path() / "latin1.csv", "caf\xE9;cr\xE8me\n");
    table = dir.text("tableau é 😀.table.md");
    csv = dir.text("deux.csv");
    empty = dir.text("vide.tsv");
    bom = dir.text("bom.md");
    latin1 = dir.text("latin1.csv");
    folder = dir.text("dossier");
  }
};

TEST(OpenFromArg, RepliesWithTheFirstArgumentThatNamesAFile) {
  Files f;
  // Switches, folders and missing paths are passed over, and the first argument that names a file
  // settles the reply. That holds even if its content is refused: latin1.csv followed by deux.csv
  // gives the error, not the second file.
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"no argument", {}, kNull},
      {"a folder", {f.folder}, kNull},
      {"a path that names nothing", {f.dir.text("absent.md")}, kNull},
      {"the empty argument", {""}, kNull},
      {"a switch, then a file", {"--ouvrir", "-x", f.csv}, file_reply(f.csv, "x;y\n")},
      {"a folder and a missing path, then a file", {f.folder, f.dir.text("absent.md"), f.csv}, file_reply(f.csv, "x;y\n")},
      {"two files: the first", {f.table, f.csv}, file_reply(f.table, "| a | b |\r\n|---|---|\r\n")},
      {"the second is not read", {f.csv, f.latin1}, file_reply(f.csv, "x;y\n")},
      {"an empty file", {f.empty}, file_reply(f.empty, "")},
      {"a byte-order mark stays", {f.bom}, file_reply(f.bom, "\uFEFF# titre\n")},
      {"not UTF-8", {f.latin1}, error_reply("stream did not contain valid UTF-8")},
      {"not UTF-8, a good file after it", {f.latin1, f.csv}, error_reply("stream did not contain valid UTF-8")},
  };
  for (const Case& c : cases) {
    const ProgramRun run = open_from_arg(c.arguments, f.dir.text());
    // Error replies exit with 0 as well; only the output tells them apart.
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, c.expected) << c.what;
  }
}

TEST(OpenFromArg, ARelativePathStaysRelative) {
  Files f;
  EXPECT_EQ(open_from_arg({"tableau é 😀.table.md"}, f.dir.text()).out,
            file_reply("tableau é 😀.table.md", "| a | b |\r\n|---|---|\r\n"));
  fs::create_directory(f.dir.path() / "sous dossier");
  write_bytes(f.dir.path() / "sous dossier" / "t.md", "t");
#ifdef _WIN32
  const std::string nested = "sous dossier\\t.md";
#else
  const std::string nested = "sous dossier/t.md";
#endif
  // The plain t.md exists only in the subfolder, so it names nothing from here and is passed over.
  EXPECT_EQ(open_from_arg({"t.md", nested}, f.dir.text()).out, file_reply(nested, "t"));
}

// Whatever the arguments of the call, the command line decides (a byte payload too).
TEST(OpenFromArg, TheCallsArgumentsChangeNothing) {
  Files f;
  // The JSON has the same keys as a reply, yet neither shows up in the answer.
  EXPECT_EQ(run_program(sarvex_call(), {"open_from_arg", R"({"path":"x","content":1})", f.csv}, f.dir.text()).out,
            file_reply(f.csv, "x;y\n"));
  EXPECT_EQ(run_program(sarvex_call(), {"--bytes", "open_from_arg", "raw", f.csv}, f.dir.text()).out,
            file_reply(f.csv, "x;y\n"));
  // This test program's own command line names no file.
  EXPECT_EQ(testing::call("open_from_arg", CallArgs{Json{{"path", f.csv}}}).value(), Json(nullptr));
}

#ifdef _WIN32

TEST(OpenFromArg, TheCommandLineIsSplitByTheWindowsRules) {
  Files f;
  // The command line is built by hand because an argument list would be quoted by the helper, and
  // the quoting is what is tested.
  const std::u16string program = u"\"" + text::utf8_to_utf16(sarvex_call()) + u"\"";
  const std::u16string dir = text::utf8_to_utf16(f.dir.text());
  // In the second case the inner quotes close and reopen quoting around é; both spaces lie inside
  // quotes, so it stays one argument and the quotes vanish. In the third, two backslashes before a
  // quote give one backslash and end the quoting, leaving the folder's path with a trailing
  // backslash, which is passed over. The last case starts with a lone surrogate, which is not
  // valid UTF-16, and that argument is passed over too.
  struct Case {
    std::u16string arguments;  // after "open_from_arg {}"
    std::string expected;
  } cases[] = {
      {u"\"" + dir + u"\\tableau é 😀.table.md\"", file_reply(f.table, "| a | b |\r\n|---|---|\r\n")},
      {u"\t\"" + dir + u"\\tableau \"é\" 😀.table.md\"\t", file_reply(f.table, "| a | b |\r\n|---|---|\r\n")},
      {u"\"" + dir + u"\\dossier\\\\\" " + dir + u"\\deux.csv", file_reply(f.csv, "x;y\n")},
      {u"\"" + dir + u"\\deux.csv\\\"", kNull},  // \" is a literal quote: the path ends in "
      {char16_t(0xD800) + std::u16string(u"x ") + dir + u"\\deux.csv", file_reply(f.csv, "x;y\n")},
  };
  for (const Case& c : cases) {
    const ProgramRun run = testing::run_command_line(sarvex_call(), program + u" open_from_arg {} " + c.arguments, f.dir.text());
    EXPECT_EQ(run.exit_code, 0) << text::utf16_to_utf8(c.arguments);
    EXPECT_EQ(run.out, c.expected) << text::utf16_to_utf8(c.arguments);
  }
}

TEST(OpenFromArg, AFileHeldWithoutReadSharingIsTheSystemsRefusal) {
  Files f;
  const std::u16string wide = text::utf8_to_utf16(f.csv);
  // A share mode of 0 makes other opens fail until the handle is closed. The file still exists, so
  // it is chosen and its refusal reported, although a readable file follows.
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_from_arg({f.csv, f.table}, f.dir.text()).out, error_reply(os_text(ERROR_SHARING_VIOLATION)));
  CloseHandle(held);
  EXPECT_EQ(open_from_arg({f.csv, f.table}, f.dir.text()).out, file_reply(f.csv, "x;y\n"));
}

// --- associate_files: the registry, read back ---------------------------------------------------

std::string describe_value(DWORD type, const std::vector<BYTE>& data) {
  // A string is shown as text only if it has whole UTF-16 units and exactly one NUL, at the end.
  // Stored as 4 bytes, \"a\" gives \"REG_SZ a\"; without its terminator it gives \"type 1, 2
  // bytes\", so a badly stored value fails the comparison. An empty string is 2 bytes and gives
  // \"REG_SZ \".
  if (type == REG_SZ && data.size() >= 2 && data.size() % 2 == 0) {
    std::u16string value(data.size() / 2, u'\0');
    std::memcpy(value.data(), data.data(), data.size());
    if (value.back() == u'\0' && value.find(u'\0') == value.size() - 1) {
      value.pop_back();
      return "REG_SZ " + text::utf16_to_utf8(value);
    }
  }
  return "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes";
}

// Every key under HKCU\Software\Classes with its values: key path -> value name -> description.
using RegistryTree = std::map<std::string, std::map<std::string, std::string>>;

void read_tree(HKEY parent, const std::u16string& path, RegistryTree& tree) {
  HKEY key = nullptr;
  // A key that cannot be opened adds nothing to the tree.
  if (RegOpenKeyExW(parent, reinterpret_cast<const wchar_t*>(path.c_str()), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // Indexing creates the entry even for a key without values, so empty keys are compared too.
  auto& values = tree[text::utf16_to_utf8(path)];
  for (DWORD i = 0;; ++i) {
    // Value names have at most 16383 characters, plus the terminator.
    wchar_t name[16384];
    DWORD name_length = 16384, type = 0, size = 0;
    // The first call asks only for the name and the data's size, and the second fetches the data.
    if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    // The first call replaced the buffer's capacity with the name's length, so it has to be set
    // again.
    name_length = 16384;
    RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &size);
    data.resize(size);
    values[text::utf16_to_utf8(std::u16string(reinterpret_cast<char16_t*>(name), name_length))] = describe_value(type, data);
  }
  // Subkey names are collected first so that the key can be closed before the recursion, which
  // opens each one by its full path from the same parent.
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_length = 256;
    if (RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(reinterpret_cast<char16_t*>(name), name_length);
  }
  RegCloseKey(key);
  for (const auto& subkey : subkeys) read_tree(parent, path + u"\\" + subkey, tree);
}

RegistryTree classes_tree() {
  RegistryTree tree;
  read_tree(HKEY_CURRENT_USER, u"Software\\Classes", tree);
  return tree;
}

void set_value(const wchar_t* key_path, const wchar_t* name, const std::u16string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: \"ancien\" has 6 characters and takes 14
  // bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
  RegCloseKey(key);
}

// What one executable adds: its application key and its entry in the four lists.
void add_entries(RegistryTree& tree, const std::string& path, const std::string& name) {
  const std::string app = "Software\\Classes\\Applications\\" + name;
  // Indexing without assigning adds a key that has no values, as read_tree does for the parents it
  // meets.
  tree["Software\\Classes\\Applications"];
  tree[app]["FriendlyAppName"] = "REG_SZ Velkrand Sarvex";
  tree[app + "\\shell"];
  tree[app + "\\shell\\open"];
  // The empty name is the key's default value.
  tree[app + "\\shell\\open\\command"][""] = "REG_SZ \"" + path + "\" \"%1\"";
  for (const char* extension : {".table.md", ".md", ".csv", ".tsv"}) {
    tree[std::string("Software\\Classes\\") + extension];
    // The program is listed by the name of a value whose data is empty.
    tree[std::string("Software\\Classes\\") + extension + "\\OpenWithList"][name] = "REG_SZ ";
  }
}

std::string confirmation_reply(const std::string& path, const std::string& name) {
  // The wording comes from the command's own function, so this checks the name and path in it, not
  // the phrase. That function takes the name first, unlike this one.
  return "ok " + json_string(commands::association_confirmation(name, path)) + "\n";
}

ProgramRun associate(const std::string& executable, const std::string& folder) {
  return run_program(executable, {"associate_files", R"({"ignored":true})"}, folder);
}

// The registry of the test prefix is shared by the whole run: every check on it is here, in turn.
TEST(Win32Associations, TheRegistryHoldsExactlyTheEntries) {
  // Entries left by an earlier run would hide a missing write. The result is not checked because a
  // key may simply not exist.
  for (const wchar_t* key : {L"Software\\Classes\\.table.md", L"Software\\Classes\\.md", L"Software\\Classes\\.csv",
                             L"Software\\Classes\\.tsv", L"Software\\Classes\\Applications\\velkrand_sarvex.exe",
                             L"Software\\Classes\\Applications\\other.exe"})
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
  // Entries of other programs: left alone, or (a stale value under our own name) overwritten.
  set_value(L"Software\\Classes\\.md", L"", u"md_auto_file");
  set_value(L"Software\\Classes\\.md\\OpenWithProgids", L"Autre.Document", u"");
  set_value(L"Software\\Classes\\.csv\\OpenWithList", L"velkrand_sarvex.exe", u"ancien");
  // Taken after the foreign entries are in place, so they must still be there at the end. The
  // stale \"ancien\" is in it as well, until add_entries replaces it with empty data.
  RegistryTree expected = classes_tree();

  TempDir dir;
  fs::create_directory(dir.path() / "Logiciels é ü 😀");
  const fs::path program = dir.path() / "Logiciels é ü 😀" / "velkrand_sarvex.exe";
  fs::copy_file(fs::u8path(sarvex_call()), program);
  const std::string path = utf8(program);

  EXPECT_EQ(associate(path, dir.text()).out, confirmation_reply(path, "velkrand_sarvex.exe"));
  add_entries(expected, path, "velkrand_sarvex.exe");
  EXPECT_EQ(classes_tree(), expected) << "after one call";
  EXPECT_EQ(associate(path, dir.text()).out, confirmation_reply(path, "velkrand_sarvex.exe"));
  EXPECT_EQ(classes_tree(), expected) << "after two calls";

  // A copy under another name is added beside the first.
  const fs::path other = dir.path() / "Logiciels é ü 😀" / "other.exe";
  fs::copy_file(program, other);
  EXPECT_EQ(associate(utf8(other), dir.text()).out, confirmation_reply(utf8(other), "other.exe"));
  add_entries(expected, utf8(other), "other.exe");
  EXPECT_EQ(classes_tree(), expected) << "after a copy named other.exe";

  // A copy under the same name elsewhere takes the command over.
  const fs::path moved = dir.path() / "velkrand_sarvex.exe";
  fs::copy_file(program, moved);
  EXPECT_EQ(associate(utf8(moved), dir.text()).out, confirmation_reply(utf8(moved), "velkrand_sarvex.exe"));
  // The name is the same, so only the command's path changes in the expected tree; the four lists
  // stay as they were.
  add_entries(expected, utf8(moved), "velkrand_sarvex.exe");
  EXPECT_EQ(classes_tree(), expected) << "after a copy elsewhere";
  EXPECT_EQ(expected["Software\\Classes\\.md"][""], "REG_SZ md_auto_file");
}

#else

TEST(OpenFromArg, ALinkIsReadThroughAndNamedAsGiven) {
  Files f;
  fs::create_symlink(f.csv, f.dir.path() / "lien.csv");
  fs::create_directory_symlink(f.folder, f.dir.path() / "lien-dossier");
  fs::create_symlink(f.dir.path() / "absent", f.dir.path() / "lien-cassé");
  // The first link leads to a folder and the second to nothing, so both are passed over. The reply
  // names the link, not its target.
  EXPECT_EQ(open_from_arg({"lien-dossier", "lien-cassé", "lien.csv"}, f.dir.text()).out, file_reply("lien.csv", "x;y\n"));
}

// Linux arguments are bytes: one that is not UTF-8 is passed over, even when it names a file.
TEST(OpenFromArg, AnArgumentThatIsNotTextIsPassedOver) {
  Files f;
  // The file exists, so only the name's encoding can be the reason it is passed over.
  write_bytes(f.dir.path() / "caf\xE9.md", "latin1 name");
  const ProgramRun run = open_from_arg({"caf\xE9.md", f.csv}, f.dir.text());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, file_reply(f.csv, "x;y\n"));
}

// --- associate_files: the desktop entry -----------------------------------------------------------

// Every file under `root` with its content.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  // Folders are not listed, so an empty one that a call creates does not show.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[utf8(entry.path())] = read_bytes(entry.path());
  return files;
}

// The Exec key's program read back as a desktop reads it: the string escapes, then the quoting.
std::string exec_program(std::string value) {
  // The path is escaped twice in the entry, so it is undone in two passes. A single backslash in
  // the path is four in the file: the first pass leaves two, and the second leaves one.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
  }
  // A malformed value comes back as a description instead of a path, so the failed comparison
  // shows what was wrong.
  if (unescaped.empty() || unescaped[0] != '"') return "not quoted: " + unescaped;
  std::string program;
  std::size_t i = 1;
  for (; i < unescaped.size() && unescaped[i] != '"'; ++i) {
    // An escaped quote belongs to the path and does not end it.
    if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
    program += unescaped[i];
  }
  const std::string rest = unescaped.substr(i + 1);
  return rest == " %f" ? program : "followed by " + rest;
}

std::string key_value(const std::string& entry, const std::string& key) {
  // The leading newline ties the match to the start of a line, so \"Name\" is not found inside a
  // longer key. It and the equals sign are the 2 added below: for \"Exec\" the value starts 6
  // characters after the match.
  const std::size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "(missing)";
  const std::size_t start = at + key.size() + 2;
  return entry.substr(start, entry.find('\n', start) - start);
}

struct Installed {
  TempDir root;
  fs::path program;
  std::string path;
  // Each copy gets its own root, and both its folder and its file name matter, as the command
  // registers the executable that runs it.
  Installed(const std::string& folder, const std::string& name) {
    fs::create_directories(root.path() / fs::u8path(folder));
    program = root.path() / fs::u8path(folder) / fs::u8path(name);
    fs::copy_file(fs::u8path(sarvex_call()), program);
    path = utf8(program);
  }
  // The caller's environment decides where the entry goes; pointing it inside root keeps the test
  // out of the user's real folders.
  ProgramRun associate(const testing::EnvChanges& env) const {
    return run_program(path, {"associate_files", R"({"ignored":true})"}, root.text(), env);
  }
};

TEST(AssociateFiles, WritesADesktopEntryThatRunsTheProgramWithTheFile) {
  // The folder name holds the four characters that need a backslash inside a quoted Exec argument:
  // the dollar sign, backtick, double quote and backslash.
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
  // The cache is checked only where the tool that builds it is installed.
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
  // Contents are compared along with names, so a second call that added a duplicate line would
  // fail here.
  EXPECT_EQ(files_under(copy.root.path()), after);

  // A desktop launching the entry with a file runs the copy with that file as its one argument:
  // sarvex-call then takes it for a command name and says so.
  if (fs::exists("/usr/bin/gio")) {
    // The file is never created, as only its name matters. The name has spaces, so it comes back
    // whole only if it was passed as one argument.
    const std::string file = copy.root.text("un tableau é.table.md");
    const ProgramRun launched = run_program("/usr/bin/gio", {"launch", entry_path, file}, copy.root.text(), env);
    EXPECT_EQ(launched.out, "err " + json_string("Command " + file + " not allowed by ACL") + "\n");
  }
}

TEST(AssociateFiles, WithoutXdgDataHomeTheEntryGoesUnderHome) {
  const Installed copy("bin", "velkrand_sarvex");
  const std::string home = copy.root.text("maison é");
  // An empty optional removes the variable for the child process, which leaves HOME to decide.
  const ProgramRun run = copy.associate({{"XDG_DATA_HOME", std::nullopt}, {"HOME", home}});
  EXPECT_EQ(run.out, "ok " + json_string(commands::association_confirmation("velkrand_sarvex", copy.path)) + "\n");
  EXPECT_TRUE(fs::exists(fs::u8path(home + "/.local/share/applications/velkrand_sarvex.desktop")));
}

#endif

}  // namespace
}  // namespace sarvex
