#include "win32host/runtime_lookup.h"

#include <array>

namespace sarvex::webview2 {

namespace {

std::string joined(std::string folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder.append(name);
}

// A drive's path ("C:\...") or a share's ("\\server\...").
bool is_absolute(const std::string& path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// The reference: a fixed-version runtime's path must not be a browser's own installation (it
// contains \Edge\Application\); the loader refuses one with ERROR_NOT_SUPPORTED.
bool in_browser_installation(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  return joined(path, "").find("\\edge\\application\\") != std::string::npos;
}

// The installed runtime registered under root, if its engine library is really there: an
// uninstall can leave the registry entry behind.
std::optional<RuntimeEntry> installed_runtime(RegistryRoot root, const RuntimeView& view) {
  const std::optional<std::string> folder =
      view.read_string(root, RegistryView::k32Bit, kRuntimeClientStateKey, kRuntimeVersionFolderValue);
  if (!folder || folder->empty()) return std::nullopt;
  std::string library = engine_library_in(*folder);
  if (!view.is_file(library)) return std::nullopt;
  const RuntimeSource source =
      root == RegistryRoot::kLocalMachine ? RuntimeSource::kInstalledPerMachine : RuntimeSource::kInstalledPerUser;
  return RuntimeEntry{source, std::move(library), kEngineEntryPoint, {}};
}

struct Override {
  std::string folder;
  std::string named_by;  // where it was given, for the description of a failure
};

// The browser-folder override, if any: the variable first, then the policy per machine, then per
// user, each for this program by name before every program.
std::optional<Override> browser_folder_override(const std::string& program_name, const RuntimeView& view) {
  if (auto variable = view.environment(kBrowserFolderVariable); variable && !variable->empty()) {
    return Override{std::move(*variable), kBrowserFolderVariable};
  }
  for (const RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
    for (const std::string& application : {program_name, std::string("*")}) {
      auto policy = view.read_string(root, RegistryView::kNative, kBrowserFolderPolicyKey, application);
      if (policy && !policy->empty()) {
        const char* hive = root == RegistryRoot::kLocalMachine ? "HKLM\\" : "HKCU\\";
        return Override{std::move(*policy), hive + std::string(kBrowserFolderPolicyKey) + " \"" + application + "\""};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string engine_library_in(const std::string& version_folder) {
  // The program is built for x86-64 only, and the engine must match the process.
  return joined(version_folder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::expected<RuntimeEntry, std::string> find_runtime(const std::string& program_folder,
                                                      const std::string& program_name, const RuntimeView& view) {
  const std::string beside = joined(program_folder, kFixedVersionFolder);
  const bool fixed_beside = view.is_file(engine_library_in(beside));
  if (std::string loader = joined(program_folder, "WebView2Loader.dll"); view.is_file(loader)) {
    return RuntimeEntry{RuntimeSource::kLoaderBesideProgram, std::move(loader), kLoaderEntryPoint,
                        fixed_beside ? beside : std::string()};
  }
  if (const auto given = browser_folder_override(program_name, view)) {
    // The reference: the override replaces the program's choice; a relative path is the program's
    // folder's.
    std::string folder = is_absolute(given->folder) ? given->folder : joined(program_folder, given->folder);
    const std::string missing = "the WebView2 runtime is missing: " + given->named_by + " names " + folder;
    if (in_browser_installation(folder)) return std::unexpected(missing + ", a browser's own folder, not a runtime");
    std::string library = engine_library_in(folder);
    if (!view.is_file(library)) return std::unexpected(missing + ", which holds no runtime");
    return RuntimeEntry{RuntimeSource::kFixedVersion, std::move(library), kEngineEntryPoint, std::move(folder)};
  }
  if (fixed_beside) return RuntimeEntry{RuntimeSource::kFixedVersion, engine_library_in(beside), kEngineEntryPoint, beside};
  if (auto machine = installed_runtime(RegistryRoot::kLocalMachine, view)) return *std::move(machine);
  if (auto user = installed_runtime(RegistryRoot::kCurrentUser, view)) return *std::move(user);
  return std::unexpected(kNoRuntimeDescription);
}

std::span<const std::string_view> refused_environment() {
  static constexpr std::array<std::string_view, 4> kRefused{
      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
      "WEBVIEW2_USER_DATA_FOLDER"};
  return kRefused;
}

}  // namespace sarvex::webview2
