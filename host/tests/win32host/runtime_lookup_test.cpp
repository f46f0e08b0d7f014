// The runtime lookup's rules on records: which of the loader beside the program, the browser-folder
// override (variable or policy), the fixed-version folder beside the program, the per-machine and
// the per-user Evergreen runtime is used, what is passed over, and why none is found.
#include "win32host/runtime_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace {

using sarvex::webview2::find_runtime;
using sarvex::webview2::RegistryRoot;
using sarvex::webview2::RegistryView;
using sarvex::webview2::RuntimeEntry;
using sarvex::webview2::RuntimeSource;
using sarvex::webview2::RuntimeView;

constexpr char kProgramFolder[] = "C:\\Programmes\\Velkrand Sarvex";
constexpr char kProgramName[] = "velkrand_sarvex.exe";
constexpr char kEngine[] = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char kLoader[] = "C:\\Programmes\\Velkrand Sarvex\\WebView2Loader.dll";
constexpr char kBeside[] = "C:\\Programmes\\Velkrand Sarvex\\WebView2Runtime";
constexpr char kMachineFolder[] = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
constexpr char kUserFolder[] = "C:\\Users\\anne\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.2\\";
constexpr char kPinned[] = "D:\\Runtimes\\WebView2 119";
constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

std::string engine_in(std::string folder) {
  if (folder.back() != '\\') folder += '\\';
  return folder + kEngine;
}

// A machine on records: the files that exist, the registry's version-folder entries of the
// runtime (in the 32-bit view) and its browser-folder policies (in the native view, by
// application), and the program's environment.
struct Machine {
  std::set<std::string> files;
  std::map<RegistryRoot, std::string> version_folders;
  std::map<std::string, std::string> environment;
  std::map<std::pair<RegistryRoot, std::string>, std::string> policies;

  RuntimeView view() const {
    return RuntimeView{
        [this](const std::string& path) { return files.count(path) > 0; },
        [this](RegistryRoot root, RegistryView registry, const std::string& key,
               const std::string& value) -> std::optional<std::string> {
          if (registry == RegistryView::k32Bit && key == sarvex::webview2::kRuntimeClientStateKey &&
              value == sarvex::webview2::kRuntimeVersionFolderValue && version_folders.count(root)) {
            return version_folders.at(root);
          }
          if (registry == RegistryView::kNative && key == kPolicyKey && policies.count({root, value})) {
            return policies.at({root, value});
          }
          return std::nullopt;
        },
        [this](const std::string& name) -> std::optional<std::string> {
          const auto found = environment.find(name);
          return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        }};
  }
};

struct Found {
  RuntimeSource source;
  std::string library, browser_folder;
};
struct Missing {
  std::string description_holds;
};

struct Case {
  const char* name;
  Machine machine;
  std::variant<Found, Missing> expected;
};

constexpr char kVariable[] = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
const std::pair<RegistryRoot, std::string> kMachineEntry{RegistryRoot::kLocalMachine, kMachineFolder};
const std::pair<RegistryRoot, std::string> kUserEntry{RegistryRoot::kCurrentUser, kUserFolder};

TEST(RuntimeLookup, FindsTheRuntimeAsTheLoaderDoes) {
  const Found machine{RuntimeSource::kInstalledPerMachine, engine_in(kMachineFolder), ""};
  const Found pinned{RuntimeSource::kFixedVersion, engine_in(kPinned), kPinned};
  const Case cases[] = {
      {"nothing installed", {}, Missing{sarvex::webview2::kNoRuntimeDescription}},
      {"loader beside the program", {.files = {kLoader}}, Found{RuntimeSource::kLoaderBesideProgram, kLoader, ""}},
      {"the loader wins over an installed runtime and an override, which it reads itself",
       {.files = {kLoader, engine_in(kMachineFolder), engine_in(kPinned)},
        .version_folders = {kMachineEntry},
        .environment = {{kVariable, kPinned}}},
       Found{RuntimeSource::kLoaderBesideProgram, kLoader, ""}},
      {"the loader is given the fixed version beside the program", {.files = {kLoader, engine_in(kBeside)}},
       Found{RuntimeSource::kLoaderBesideProgram, kLoader, kBeside}},
      {"per machine", {.files = {engine_in(kMachineFolder)}, .version_folders = {kMachineEntry}}, machine},
      {"per user, its folder ending with a backslash",
       {.files = {engine_in(kUserFolder)}, .version_folders = {kUserEntry}},
       Found{RuntimeSource::kInstalledPerUser, engine_in(kUserFolder), ""}},
      {"per machine before per user",
       {.files = {engine_in(kMachineFolder), engine_in(kUserFolder)}, .version_folders = {kMachineEntry, kUserEntry}},
       machine},
      {"an entry left behind per machine, the runtime per user",
       {.files = {engine_in(kUserFolder)}, .version_folders = {kMachineEntry, kUserEntry}},
       Found{RuntimeSource::kInstalledPerUser, engine_in(kUserFolder), ""}},
      {"an entry left behind, nothing installed", {.version_folders = {kMachineEntry}},
       Missing{sarvex::webview2::kNoRuntimeDescription}},
      {"an empty entry", {.files = {kEngine}, .version_folders = {{RegistryRoot::kCurrentUser, ""}}},
       Missing{sarvex::webview2::kNoRuntimeDescription}},
      {"the fixed version beside the program before an installed runtime",
       {.files = {engine_in(kBeside), engine_in(kMachineFolder)}, .version_folders = {kMachineEntry}},
       Found{RuntimeSource::kFixedVersion, engine_in(kBeside), kBeside}},
      {"the variable replaces the fixed version beside the program and the installed runtime",
       {.files = {engine_in(kBeside), engine_in(kMachineFolder), engine_in(kPinned)},
        .version_folders = {kMachineEntry},
        .environment = {{kVariable, kPinned}}},
       pinned},
      {"a relative variable is the program folder's",
       {.files = {engine_in("C:\\Programmes\\Velkrand Sarvex\\runtimes\\119")},
        .environment = {{kVariable, "runtimes\\119"}}},
       Found{RuntimeSource::kFixedVersion, engine_in("C:\\Programmes\\Velkrand Sarvex\\runtimes\\119"),
             "C:\\Programmes\\Velkrand Sarvex\\runtimes\\119"}},
      {"a variable naming no runtime leaves none, though one is installed",
       {.files = {engine_in(kMachineFolder)}, .version_folders = {kMachineEntry}, .environment = {{kVariable, kPinned}}},
       Missing{"the WebView2 runtime is missing: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names D:\\Runtimes\\WebView2 119, "
               "which holds no runtime"}},
      {"a browser's own folder is no fixed version",
       {.files = {engine_in("C:\\Program Files\\Microsoft\\Edge\\Application\\120.0.1")},
        .environment = {{kVariable, "C:\\Program Files\\Microsoft\\EDGE\\application\\120.0.1"}}},
       Missing{"a browser's own folder, not a runtime"}},
      {"a browser's own application folder itself",
       {.environment = {{kVariable, "C:/Program Files/Microsoft/Edge/Application"}}},
       Missing{"a browser's own folder, not a runtime"}},
      {"an empty variable is none",
       {.files = {engine_in(kMachineFolder)}, .version_folders = {kMachineEntry}, .environment = {{kVariable, ""}}},
       machine},
      {"the policy for this program, per machine",
       {.files = {engine_in(kPinned), engine_in(kMachineFolder)},
        .version_folders = {kMachineEntry},
        .policies = {{{RegistryRoot::kLocalMachine, kProgramName}, kPinned}}},
       pinned},
      {"the policy for every program, per user",
       {.files = {engine_in(kPinned), engine_in(kBeside)}, .policies = {{{RegistryRoot::kCurrentUser, "*"}, kPinned}}},
       pinned},
      {"a policy for another program only",
       {.files = {engine_in(kPinned), engine_in(kMachineFolder)},
        .version_folders = {kMachineEntry},
        .policies = {{{RegistryRoot::kLocalMachine, "autre.exe"}, kPinned}}},
       machine},
      {"the variable before the policy",
       {.files = {engine_in(kPinned), engine_in(kBeside)},
        .environment = {{kVariable, kBeside}},
        .policies = {{{RegistryRoot::kLocalMachine, kProgramName}, kPinned}}},
       Found{RuntimeSource::kFixedVersion, engine_in(kBeside), kBeside}},
      {"the policy per machine before the one per user, and by name before every program",
       {.files = {engine_in(kPinned), engine_in(kBeside)},
        .policies = {{{RegistryRoot::kLocalMachine, "*"}, kBeside},
                     {{RegistryRoot::kLocalMachine, kProgramName}, kPinned},
                     {{RegistryRoot::kCurrentUser, kProgramName}, kBeside}}},
       pinned},
      {"a policy naming no runtime leaves none",
       {.files = {engine_in(kMachineFolder)},
        .version_folders = {kMachineEntry},
        .policies = {{{RegistryRoot::kCurrentUser, "*"}, kPinned}}},
       Missing{"HKCU\\SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder \"*\" names "
               "D:\\Runtimes\\WebView2 119, which holds no runtime"}},
  };
  for (const Case& c : cases) {
    const auto found = find_runtime(kProgramFolder, kProgramName, c.machine.view());
    if (const auto* missing = std::get_if<Missing>(&c.expected)) {
      ASSERT_FALSE(found.has_value()) << c.name << ": found " << found->library;
      EXPECT_NE(found.error().find(missing->description_holds), std::string::npos) << c.name << ": " << found.error();
      EXPECT_TRUE(found.error().starts_with("the WebView2 runtime is missing: ")) << c.name << ": " << found.error();
      continue;
    }
    const Found& expected = std::get<Found>(c.expected);
    ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error();
    EXPECT_EQ(found->source, expected.source) << c.name;
    EXPECT_EQ(found->library, expected.library) << c.name;
    EXPECT_EQ(found->browser_folder, expected.browser_folder) << c.name;
    const char* entry = found->source == RuntimeSource::kLoaderBesideProgram
                            ? "CreateCoreWebView2EnvironmentWithOptions"
                            : "CreateWebViewEnvironmentWithOptionsInternal";
    EXPECT_EQ(found->entry_point, entry) << c.name;
  }
}

}  // namespace
