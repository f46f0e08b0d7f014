// open_from_arg and associate_files on Windows, under Wine: command lines split by the Windows
// rules, a file held without read sharing, and the registry entries read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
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
using testing::os_text;

TEST(OpenFromArg, TheCommandLineIsSplitByTheWindowsRules) {
  Files f;
  // The program path is quoted so that a space in it cannot end the first argument early.
  const std::u16string program = u"\"" + text::utf8_to_utf16(sarvex_call()) + u"\"";
  const std::u16string dir = text::utf8_to_utf16(f.dir.text());
  // Quotes inside a word only switch quoting off and on, so the second case names the same file as
  // the first. In the third, two backslashes before a quote give one backslash and close the
  // argument, so the folder is passed over for the file after it. Unquoted uses of dir rely on its
  // path holding no space.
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

// The table file stays readable throughout, so the refusal also shows that a locked first argument
// is reported and not passed over for the next one.
TEST(OpenFromArg, AFileHeldWithoutReadSharingIsTheSystemsRefusal) {
  Files f;
  const std::u16string wide = text::utf8_to_utf16(f.csv);
  // A share mode of 0 makes later opens fail with a sharing violation until this handle is closed.
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_from_arg({f.csv, f.table}, f.dir.text()).out, error_reply(os_text(ERROR_SHARING_VIOLATION)));
  CloseHandle(held);
  // The same arguments succeed once the handle is closed, which ties the refusal to the lock.
  EXPECT_EQ(open_from_arg({f.csv, f.table}, f.dir.text()).out, file_reply(f.csv, "x;y\n"));
}

// --- associate_files: the registry, read back ---------------------------------------------------

std::string describe_value(DWORD type, const std::vector<BYTE>& data) {
  // String data is UTF-16 with its terminator, so a well-formed size is even and at least 2 bytes.
  if (type == REG_SZ && data.size() >= 2 && data.size() % 2 == 0) {
    std::u16string value(data.size() / 2, u'\0');
    std::memcpy(value.data(), data.data(), data.size());
    // The one NUL must be the last unit. An empty string (2 bytes) gives "REG_SZ ", while "a" with
    // two terminators (6 bytes) falls through to "type 1, 6 bytes" and so cannot compare equal to
    // a proper string.
    if (value.back() == u'\0' && value.find(u'\0') == value.size() - 1) {
      value.pop_back();
      return "REG_SZ " + text::utf16_to_utf8(value);
    }
  }
  return "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes";
}

// Every key under HKCU\Software\Classes with its values: key path -> value name -> description.
using RegistryTree = std::map<std::string, std::map<std::string, std::string>>;

// Recursion passes the same parent with a longer path, so map keys are full paths. A key that
// cannot be opened is left out of the tree.
void read_tree(HKEY parent, const std::u16string& path, RegistryTree& tree) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, reinterpret_cast<const wchar_t*>(path.c_str()), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // Indexing creates the entry even for a key without values, so empty keys count in comparisons
  // too.
  auto& values = tree[text::utf16_to_utf8(path)];
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_length = 16384, type = 0, size = 0;
    // With no data buffer this call reports the data size. It also overwrites name_length with the
    // length of the name, hence the reset to the full capacity before the second call.
    if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    name_length = 16384;
    RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &size);
    data.resize(size);
    // The returned length excludes the terminator. A key's default value has an empty name and is
    // stored under "".
    values[text::utf16_to_utf8(std::u16string(reinterpret_cast<char16_t*>(name), name_length))] = describe_value(type, data);
  }
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters, which leaves room for the terminator.
    wchar_t name[256];
    DWORD name_length = 256;
    if (RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(reinterpret_cast<char16_t*>(name), name_length);
  }
  // Subkey names were collected first, so the handle can be closed before descending and handles
  // do not pile up with depth.
  RegCloseKey(key);
  for (const auto& subkey : subkeys) read_tree(parent, path + u"\\" + subkey, tree);
}

RegistryTree classes_tree() {
  RegistryTree tree;
  read_tree(HKEY_CURRENT_USER, u"Software\\Classes", tree);
  return tree;
}

// Creates the key with its missing parents, or opens it if it exists. The function returns void
// because ASSERT_EQ needs that.
void set_value(const wchar_t* key_path, const wchar_t* name, const std::u16string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "ancien" gives (6 + 1) * 2 = 14.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
  RegCloseKey(key);
}

// What one executable adds: its application key and its entry in the four lists.
void add_entries(RegistryTree& tree, const std::string& path, const std::string& name) {
  const std::string app = "Software\\Classes\\Applications\\" + name;
  // Bare indexing adds a key without values, as read_tree does, and leaves an existing entry's
  // values untouched.
  tree["Software\\Classes\\Applications"];
  tree[app]["FriendlyAppName"] = "REG_SZ Velkrand Sarvex";
  tree[app + "\\shell"];
  tree[app + "\\shell\\open"];
  tree[app + "\\shell\\open\\command"][""] = "REG_SZ \"" + path + "\" \"%1\"";
  for (const char* extension : {".table.md", ".md", ".csv", ".tsv"}) {
    tree[std::string("Software\\Classes\\") + extension];
    // The executable's name is the value's name and its data is an empty string, replacing
    // whatever was expected there before.
    tree[std::string("Software\\Classes\\") + extension + "\\OpenWithList"][name] = "REG_SZ ";
  }
}

std::string confirmation_reply(const std::string& path, const std::string& name) {
  return "ok " + json_string(commands::association_confirmation(name, path)) + "\n";
}

ProgramRun associate(const std::string& executable, const std::string& folder) {
  return run_program(executable, {"--change-desktop", "associate_files", R"({"ignored":true})"}, folder);
}

// The registry of the test prefix is shared by the whole run: every check on it is here, in turn.
TEST(Win32Associations, TheRegistryHoldsExactlyTheEntries) {
  for (const wchar_t* key : {L"Software\\Classes\\.table.md", L"Software\\Classes\\.md", L"Software\\Classes\\.csv",
                             L"Software\\Classes\\.tsv", L"Software\\Classes\\Applications\\velkrand_sarvex.exe",
                             L"Software\\Classes\\Applications\\other.exe"})
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
  // Entries of other programs: left alone, or (a stale value under our own name) overwritten.
  set_value(L"Software\\Classes\\.md", L"", u"md_auto_file");
  set_value(L"Software\\Classes\\.md\\OpenWithProgids", L"Autre.Document", u"");
  set_value(L"Software\\Classes\\.csv\\OpenWithList", L"velkrand_sarvex.exe", u"ancien");
  // Taken after the seeding and before the first call, so a change to another program's entry
  // shows up as a difference.
  RegistryTree expected = classes_tree();

  TempDir dir;
  fs::create_directory(dir.path() / fs::u8path("Logiciels é ü 😀"));
  const fs::path program = dir.path() / fs::u8path("Logiciels é ü 😀") / "velkrand_sarvex.exe";
  fs::copy_file(fs::u8path(sarvex_call()), program);
  const std::string path = utf8(program);

  EXPECT_EQ(associate(path, dir.text()).out, confirmation_reply(path, "velkrand_sarvex.exe"));
  add_entries(expected, path, "velkrand_sarvex.exe");
  EXPECT_EQ(classes_tree(), expected) << "after one call";
  EXPECT_EQ(associate(path, dir.text()).out, confirmation_reply(path, "velkrand_sarvex.exe"));
  EXPECT_EQ(classes_tree(), expected) << "after two calls";

  // A copy under another name is added beside the first.
  const fs::path other = dir.path() / fs::u8path("Logiciels é ü 😀") / "other.exe";
  fs::copy_file(program, other);
  EXPECT_EQ(associate(utf8(other), dir.text()).out, confirmation_reply(utf8(other), "other.exe"));
  // The first executable's entries stay in expected, so losing them would fail the comparison.
  add_entries(expected, utf8(other), "other.exe");
  EXPECT_EQ(classes_tree(), expected) << "after a copy named other.exe";

  // A copy under the same name elsewhere takes the command over.
  const fs::path moved = dir.path() / "velkrand_sarvex.exe";
  fs::copy_file(program, moved);
  EXPECT_EQ(associate(utf8(moved), dir.text()).out, confirmation_reply(utf8(moved), "velkrand_sarvex.exe"));
  // The application key depends on the name alone, so this replaces the command's path and adds no
  // key.
  add_entries(expected, utf8(moved), "velkrand_sarvex.exe");
  EXPECT_EQ(classes_tree(), expected) << "after a copy elsewhere";
  EXPECT_EQ(expected["Software\\Classes\\.md"][""], "REG_SZ md_auto_file");
}

}  // namespace
}  // namespace sarvex
