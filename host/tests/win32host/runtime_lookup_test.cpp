// The runtime lookup's rules on records: which of the loader beside the program, the per-machine
// and the per-user Evergreen runtime is used, and what is passed over.
#include "win32host/runtime_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using sarvex::webview2::find_runtime;
using sarvex::webview2::RegistryRoot;
using sarvex::webview2::RuntimeEntry;
using sarvex::webview2::RuntimeSource;
using sarvex::webview2::RuntimeView;

// The folder ends without a backslash, and kLoader is this folder, one separator and the DLL's
// name. The lookup must therefore put in the separator itself to reach the path the loader cases
// expect.
constexpr char kProgramFolder[] = "C:\\Programmes\\Velkrand Sarvex";
constexpr char kLoader[] = "C:\\Programmes\\Velkrand Sarvex\\WebView2Loader.dll";
constexpr char kMachineFolder[] = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
constexpr char kMachineEngine[] =
    "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\EBWebView\\x64\\"
    "EmbeddedBrowserWebView.dll";
// This folder ends with a backslash where kMachineFolder does not, yet kUserEngine has a single
// separator before EBWebView. A join that added a second one would ask for a path that is not
// among the files.
constexpr char kUserFolder[] = "C:\\Users\\anne\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.2\\";
constexpr char kUserEngine[] =
    "C:\\Users\\anne\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.2\\EBWebView\\x64\\"
    "EmbeddedBrowserWebView.dll";

// A machine on records: the files that exist and the registry's version-folder entries.
struct Machine {
  // Paths match as exact strings, so another letter case or a doubled separator counts as a
  // missing file.
  std::set<std::string> files;
  // A root without an entry stands for an absent registry value; an empty string is a value that
  // exists but names no folder.
  std::map<RegistryRoot, std::string> version_folders;

  // Both functions capture this, so the view must not outlive its Machine. The test uses it within
  // a single call, while the case still holds the machine.
  RuntimeView view() const {
    return RuntimeView{
        [this](const std::string& path) { return files.count(path) > 0; },
        [this](RegistryRoot root, const std::string& key, const std::string& value) -> std::optional<std::string> {
          const auto found = version_folders.find(root);
          // A wrong key or value name reads as absent, so the cases that expect an installed
          // runtime also check that the lookup asks for the right ones.
          if (found == version_folders.end() || key != sarvex::webview2::kRuntimeClientStateKey ||
              value != sarvex::webview2::kRuntimeVersionFolderValue) {
            return std::nullopt;
          }
          return found->second;
        }};
  }
};

struct Case {
  const char* name;
  Machine machine;
  // The source and the full library path, or nullopt when nothing usable must be found.
  std::optional<std::pair<RuntimeSource, std::string>> expected;
};

TEST(RuntimeLookup, FindsTheRuntimeAsTheLoaderDoes) {
  // An entry counts only if its engine file exists: with both folders recorded but just
  // kUserEngine on disk, the per-machine entry is passed over and the per-user one is used. In the
  // last case the file is what a bare join with an empty folder would name, so a lookup that did
  // not refuse the empty entry could find it.
  const Case cases[] = {
      {"nothing installed", {}, std::nullopt},
      {"loader beside the program", {{kLoader}, {}}, {{RuntimeSource::kLoaderBesideProgram, kLoader}}},
      {"the loader wins over an installed runtime",
       {{kLoader, kMachineEngine}, {{RegistryRoot::kLocalMachine, kMachineFolder}}},
       {{RuntimeSource::kLoaderBesideProgram, kLoader}}},
      {"per machine", {{kMachineEngine}, {{RegistryRoot::kLocalMachine, kMachineFolder}}},
       {{RuntimeSource::kInstalledPerMachine, kMachineEngine}}},
      {"per user, its folder ending with a backslash",
       {{kUserEngine}, {{RegistryRoot::kCurrentUser, kUserFolder}}},
       {{RuntimeSource::kInstalledPerUser, kUserEngine}}},
      {"per machine before per user",
       {{kMachineEngine, kUserEngine},
        {{RegistryRoot::kLocalMachine, kMachineFolder}, {RegistryRoot::kCurrentUser, kUserFolder}}},
       {{RuntimeSource::kInstalledPerMachine, kMachineEngine}}},
      {"an entry left behind per machine, the runtime per user",
       {{kUserEngine}, {{RegistryRoot::kLocalMachine, kMachineFolder}, {RegistryRoot::kCurrentUser, kUserFolder}}},
       {{RuntimeSource::kInstalledPerUser, kUserEngine}}},
      {"an entry left behind, nothing installed", {{}, {{RegistryRoot::kLocalMachine, kMachineFolder}}}, std::nullopt},
      {"an empty entry", {{"EBWebView\\x64\\EmbeddedBrowserWebView.dll"}, {{RegistryRoot::kCurrentUser, ""}}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RuntimeEntry> found = find_runtime(kProgramFolder, c.machine.view());
    // An ASSERT, because the lines below dereference both optionals: once they agree, an empty
    // found means an empty expected too, and the case is finished.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->source, c.expected->first) << c.name;
    EXPECT_EQ(found->library, c.expected->second) << c.name;
    // The function to call depends on the source alone, so it is derived here and not listed per
    // case: the loader has the public creation function, an installed engine library the internal
    // one.
    const char* entry = found->source == RuntimeSource::kLoaderBesideProgram
                            ? "CreateCoreWebView2EnvironmentWithOptions"
                            : "CreateWebViewEnvironmentWithOptionsInternal";
    EXPECT_EQ(found->entry_point, entry) << c.name;
  }
}

}  // namespace
