// The portable rules of the file associations: the registry procedure over a recording registry
// (order of calls, failures that end it and those ignored, every key closed), and the texts of
// the command, the confirmation and the desktop entry.
#include <gtest/gtest.h>

#include <map>

#include "commands/desktop.h"
#include "platform/associations.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

constexpr RegistryKey kCurrentUser = 1;

// Records every call as a line of text, and fails the nth call of a kind when asked to.
struct RecordingRegistry {
  std::vector<std::string> log;
  std::map<RegistryKey, std::string> open;  // key -> its path, while open
  RegistryKey next = 100;
  int fail_create_at = 0, fail_set_at = 0;  // 1-based; 0 = never
  int creates = 0, sets = 0;
  static constexpr int kRefusal = 5;

  std::string name_of(RegistryKey key) { return key == kCurrentUser ? "HKCU" : open.at(key); }

  RegistryCalls calls() {
    return RegistryCalls{
        .create_key = [this](RegistryKey parent, std::u16string_view subkey) -> SysResult<RegistryKey> {
          const std::string path = name_of(parent) + "\\" + text::utf16_to_utf8(subkey);
          log.push_back("create " + path);
          if (++creates == fail_create_at) return std::unexpected(SysError::os(kRefusal));
          open[next] = path;
          return next++;
        },
        .set_string = [this](RegistryKey key, std::u16string_view name, std::u16string_view data) -> SysResult<void> {
          log.push_back("set " + name_of(key) + " [" + text::utf16_to_utf8(name) + "] = " + text::utf16_to_utf8(data));
          if (++sets == fail_set_at) return std::unexpected(SysError::os(kRefusal));
          return {};
        },
        .close_key = [this](RegistryKey key) {
          log.push_back("close " + name_of(key));
          open.erase(key);
        },
    };
  }
};

const std::u16string kPath = u"D:\\Apps é\\velkrand_sarvex.exe";
const std::u16string kName = u"velkrand_sarvex.exe";

std::vector<std::string> full_log() {
  const std::string c = "HKCU\\Software\\Classes";
  const std::string app = c + "\\Applications\\velkrand_sarvex.exe";
  std::vector<std::string> log = {
      "create " + c,
      "create " + app,
      "create " + app + "\\shell\\open\\command",
      "set " + app + "\\shell\\open\\command [] = \"D:\\Apps é\\velkrand_sarvex.exe\" \"%1\"",
      "set " + app + " [FriendlyAppName] = Velkrand Sarvex",
  };
  for (const std::string extension : {".table.md", ".md", ".csv", ".tsv"}) {
    const std::string list = c + "\\" + extension + "\\OpenWithList";
    log.insert(log.end(), {"create " + c + "\\" + extension, "create " + list,
                           "set " + list + " [velkrand_sarvex.exe] = ", "close " + list,
                           "close " + c + "\\" + extension});
  }
  log.insert(log.end(), {"close " + app + "\\shell\\open\\command", "close " + app, "close " + c});
  return log;
}

TEST(RegistryEntries, AreWrittenInOrderAndEveryKeyClosed) {
  RecordingRegistry registry;
  EXPECT_TRUE(write_registry_entries(registry.calls(), kCurrentUser, kPath, kName));
  EXPECT_EQ(registry.log, full_log());
  EXPECT_TRUE(registry.open.empty());
}

// A key that cannot be created ends the work with that refusal; nothing more is attempted, and
// every key opened so far is closed.
TEST(RegistryEntries, AKeyRefusedEndsTheWorkWithItsCode) {
  const std::vector<std::string> all = full_log();
  std::vector<std::size_t> create_lines;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].starts_with("create ")) create_lines.push_back(i);
  ASSERT_EQ(create_lines.size(), 11u);

  for (std::size_t n = 1; n <= create_lines.size(); ++n) {
    SCOPED_TRACE(all[create_lines[n - 1]]);
    RecordingRegistry registry;
    registry.fail_create_at = static_cast<int>(n);
    const auto result = write_registry_entries(registry.calls(), kCurrentUser, kPath, kName);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SysError::os(RecordingRegistry::kRefusal));
    EXPECT_TRUE(registry.open.empty()) << "keys left open: " << registry.open.size();
    // The log is the full one up to the refused call, then only closes.
    const std::size_t refused = create_lines[n - 1];
    EXPECT_EQ(std::vector<std::string>(registry.log.begin(), registry.log.begin() + refused + 1),
              std::vector<std::string>(all.begin(), all.begin() + refused + 1));
    for (std::size_t i = refused + 1; i < registry.log.size(); ++i)
      EXPECT_TRUE(registry.log[i].starts_with("close ")) << registry.log[i];
  }
}

TEST(RegistryEntries, OnlyTheCommandMustBeWritten) {
  RecordingRegistry command_refused;
  command_refused.fail_set_at = 1;
  const auto result = write_registry_entries(command_refused.calls(), kCurrentUser, kPath, kName);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SysError::os(RecordingRegistry::kRefusal));
  EXPECT_EQ(command_refused.log.back(), "close HKCU\\Software\\Classes");
  EXPECT_EQ(command_refused.sets, 1);
  EXPECT_TRUE(command_refused.open.empty());

  // The friendly name (2nd write) and each list entry (3rd to 6th) are best effort.
  for (int n = 2; n <= 6; ++n) {
    RecordingRegistry registry;
    registry.fail_set_at = n;
    EXPECT_TRUE(write_registry_entries(registry.calls(), kCurrentUser, kPath, kName)) << n;
    EXPECT_EQ(registry.log, full_log()) << n;
    EXPECT_TRUE(registry.open.empty());
  }
}

TEST(RegistryEntries, NameAndCommandText) {
  const std::pair<std::u16string, std::u16string> names[] = {
      {u"D:\\Apps\\velkrand_sarvex.exe", u"velkrand_sarvex.exe"},
      {u"\\\\server\\share\\other.exe", u"other.exe"},
      {u"velkrand_sarvex.exe", u"velkrand_sarvex.exe"},
      {u"D:\\dossier é\\", u""},
      {u"D:/Apps/a.exe", u"D:/Apps/a.exe"},  // only a backslash separates
  };
  for (const auto& [path, name] : names) EXPECT_EQ(win32_file_name(path), name) << text::utf16_to_utf8(path);

  EXPECT_EQ(win32_open_command(u"D:\\Apps\\velkrand_sarvex.exe"), u"\"D:\\Apps\\velkrand_sarvex.exe\" \"%1\"");
  EXPECT_EQ(commands::association_confirmation("velkrand_sarvex.exe", "D:\\Apps\\velkrand_sarvex.exe"),
            "Fichiers associés à velkrand_sarvex.exe (D:\\Apps\\velkrand_sarvex.exe) : .table.md, .md, .csv, .tsv");
}

TEST(DesktopEntry, ExecQuotesThePathTwice) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/velkrand/velkrand_sarvex", R"("/opt/velkrand/velkrand_sarvex")"},
      {"/home/é l/bin/velkrand sarvex", R"("/home/é l/bin/velkrand sarvex")"},
      // Inside the quotes " ` $ \ take a backslash; then the value's own escaping doubles every
      // backslash; % is doubled for the field codes.
      {"/a\"b", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
      {"/a'b;c&d|e>f<g~h*i?j#k(l)", R"x("/a'b;c&d|e>f<g~h*i?j#k(l)")x"},
      {"/a\nb\tc\rd", R"("/a\nb\tc\rd")"},
  };
  for (const auto& [path, exec] : cases) EXPECT_EQ(desktop_exec_argument(path), exec) << path;
}

TEST(DesktopEntry, TheDefaultKeptInTheUsersChoices) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "[Default Applications]\ntext/csv=tableur.desktop;\n"},
      // Other groups and comments stay; the group comes after them.
      {"# choix\n[Added Associations]\ntext/csv=vim.desktop;",
       "# choix\n[Added Associations]\ntext/csv=vim.desktop;\n\n[Default Applications]\ntext/csv=tableur.desktop;\n"},
      // Into the group, after its last entry, not after a comment that opens the next group.
      {"[Default Applications]\ntext/plain=vim.desktop;\n# suite\n[Added Associations]\n",
       "[Default Applications]\ntext/plain=vim.desktop;\ntext/csv=tableur.desktop;\n# suite\n[Added Associations]\n"},
      // A choice of the user's own comes first: the kept application only after it.
      {"[Default Applications]\ntext/csv=parti.desktop\n", "[Default Applications]\ntext/csv=parti.desktop;tableur.desktop;\n"},
      {" [Default Applications] \r\n text/csv = parti.desktop; \r\n",
       " [Default Applications] \r\ntext/csv=parti.desktop;tableur.desktop;\n"},
      // Already there: the text is left byte for byte.
      {"[Default Applications]\ntext/csv=a.desktop; tableur.desktop ;", "[Default Applications]\ntext/csv=a.desktop; tableur.desktop ;"},
      // A key of another type, or in another group, is not the type's default.
      {"[Added Associations]\ntext/csv=a.desktop;\n[Default Applications]\ntext/csvx=b.desktop;\n",
       "[Added Associations]\ntext/csv=a.desktop;\n[Default Applications]\ntext/csvx=b.desktop;\ntext/csv=tableur.desktop;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_default_application(c.before, "text/csv", "tableur.desktop"), c.after) << c.before;
}

TEST(DesktopEntry, TheUsersDataFolder) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u/", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},  // relative values are ignored
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"rel", "rel", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(user_data_home(c.xdg_data_home, c.home), c.expected)
        << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " / " << (c.home ? c.home : "(unset)");
}

}  // namespace
}  // namespace sarvex::platform
