// Where the WebView2 engine comes from, found as the platform's loader finds it
// (CreateCoreWebView2EnvironmentWithOptions): a WebView2Loader.dll beside the program first, which
// then looks for itself, given the fixed-version folder beside the program if there is one. Else,
// as that loader would: the fixed-version runtime named by the browser-folder override (the
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER variable, else the administrator's policy in the registry),
// which replaces the program's choice; else the fixed-version runtime in the folder beside the
// program; else the installed Evergreen runtime, registered per machine, then per user, under the
// runtime's client id. The lookup reads the registry, the environment and the file system only
// through a RuntimeView, so that its rules are tested on records in every lane.
//
// The loader's other variables are not let through (refused_environment below). The Edge preview
// channels (Beta, Dev, Canary), which the loader tries after the Evergreen runtime (in the reverse
// order with WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1), are not looked for: the reference pages do
// not say where they are registered; with the Evergreen runtime alone, that order changes nothing.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sarvex::webview2 {

enum class RegistryRoot { kLocalMachine, kCurrentUser };
// The registry's 32-bit view, where the runtime's 32-bit updater registers it, or the program's
// own (64-bit) view, where policies are.
enum class RegistryView { k32Bit, kNative };

// What the lookup may read. Paths are Windows paths in UTF-8.
struct RuntimeView {
  // Whether the path names an existing regular file.
  std::function<bool(const std::string& path)> is_file;
  // A string value of a key in the given view; nothing when the key or the value is missing or is
  // not a string.
  std::function<std::optional<std::string>(RegistryRoot root, RegistryView view, const std::string& key,
                                           const std::string& value)>
      read_string;
  // A variable of the program's environment; nothing when it is not set.
  std::function<std::optional<std::string>(const std::string& name)> environment;
};

enum class RuntimeSource { kLoaderBesideProgram, kFixedVersion, kInstalledPerMachine, kInstalledPerUser };

// The library to load and the function it exports that creates the engine's environment.
struct RuntimeEntry {
  RuntimeSource source;
  std::string library;
  std::string entry_point;
  // The fixed-version runtime's folder: the one a fixed version's engine is in, or the one the
  // loader is given (empty: none, the loader looks for the installed runtime).
  std::string browser_folder;
};

// The key under which the Evergreen runtime's updater records the runtime (its client id), and
// the value naming the installed version's folder.
inline constexpr char kRuntimeClientStateKey[] =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr char kRuntimeVersionFolderValue[] = "EBWebView";
// The browser-folder override: the variable, and the policy key whose values are named by the
// application (this program sets no application user model id: its program file's name), else
// "*" for every application.
inline constexpr char kBrowserFolderVariable[] = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr char kBrowserFolderPolicyKey[] = "SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
// The folder beside the program where a fixed-version runtime is put (the version folder its
// cabinet unpacks to, renamed).
inline constexpr char kFixedVersionFolder[] = "WebView2Runtime";
// The loader's export, and the engine's own.
inline constexpr char kLoaderEntryPoint[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr char kEngineEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The engine library inside a runtime's version folder, for this program's architecture.
std::string engine_library_in(const std::string& version_folder);

// The runtime this program would use, or why there is none. `program_folder` is the folder of the
// running program file, `program_name` its file name.
std::expected<RuntimeEntry, std::string> find_runtime(const std::string& program_folder,
                                                      const std::string& program_name, const RuntimeView& view);

// The loader's variables the program takes out of its environment before the engine starts, so
// that neither the loader, the engine nor its browser process sees them:
// - WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: switches such as --remote-debugging-port would let any
//   program on the machine drive the page, and through it the commands that read and write the
//   user's files; the program sets no browser arguments, and refuses the browser's developer tools.
// - WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER, WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER: a script debugger's
//   hooks, which the reference warns expose the webviews to other programs.
// - WEBVIEW2_USER_DATA_FOLDER: the site's data (its logins among them) stays in the program's own
//   folder, the one its uninstaller offers to remove; a variable set for another program would
//   put it in that program's folder and share its browser process.
std::span<const std::string_view> refused_environment();

// The host's description of a start-up without any runtime.
inline constexpr char kNoRuntimeDescription[] =
    "the WebView2 runtime is missing: no WebView2Loader.dll beside the program, no fixed-version runtime "
    "in its WebView2Runtime folder and no Evergreen WebView2 Runtime installed for this machine or this user";

}  // namespace sarvex::webview2
