// Where the WebView2 engine comes from, found as the platform's loader finds it: a
// WebView2Loader.dll beside the program first; else the installed Evergreen runtime, registered
// per machine, then per user, under the runtime's client id. The lookup reads the registry and the
// file system only through a RuntimeView, so that its rules are tested on records in every lane.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sarvex::webview2 {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// What the lookup may read. Paths are Windows paths in UTF-8.
struct RuntimeView {
  // Whether the path names an existing regular file.
  std::function<bool(const std::string& path)> is_file;
  // A string value of a key, in the registry's 32-bit view where the runtime registers itself;
  // nothing when the key or the value is missing or is not a string.
  std::function<std::optional<std::string>(RegistryRoot root, const std::string& key, const std::string& value)>
      read_string;
};

enum class RuntimeSource { kLoaderBesideProgram, kInstalledPerMachine, kInstalledPerUser };

// The library to load and the function it exports that creates the engine's environment.
struct RuntimeEntry {
  RuntimeSource source;
  std::string library;
  std::string entry_point;
};

// The key under which the Evergreen runtime's updater records the runtime (its client id), and
// the value naming the installed version's folder.
inline constexpr char kRuntimeClientStateKey[] =
    "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr char kRuntimeVersionFolderValue[] = "EBWebView";
// The loader's export, and the installed engine's own.
inline constexpr char kLoaderEntryPoint[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr char kEngineEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The engine library inside an installed version's folder, for this program's architecture.
std::string engine_library_in(const std::string& version_folder);

// The runtime this program would use, or nothing when none is there. program_folder is the
// folder of the running program file.
std::optional<RuntimeEntry> find_runtime(const std::string& program_folder, const RuntimeView& view);

// The host's description of a start-up without any runtime.
inline constexpr char kNoRuntimeDescription[] =
    "the WebView2 runtime is missing: no WebView2Loader.dll beside the program and no Evergreen "
    "WebView2 Runtime installed for this machine or this user";

}  // namespace sarvex::webview2
