#include "win32host/runtime_lookup.h"

namespace sarvex::webview2 {

namespace {

std::string joined(std::string folder, const char* name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name;
}

// The installed runtime registered under root, if its engine library is really there: an
// uninstall can leave the registry entry behind.
std::optional<RuntimeEntry> installed_runtime(RegistryRoot root, const RuntimeView& view) {
  const std::optional<std::string> folder = view.read_string(root, kRuntimeClientStateKey, kRuntimeVersionFolderValue);
  if (!folder || folder->empty()) return std::nullopt;
  std::string library = engine_library_in(*folder);
  if (!view.is_file(library)) return std::nullopt;
  const RuntimeSource source =
      root == RegistryRoot::kLocalMachine ? RuntimeSource::kInstalledPerMachine : RuntimeSource::kInstalledPerUser;
  return RuntimeEntry{source, std::move(library), kEngineEntryPoint};
}

}  // namespace

std::string engine_library_in(const std::string& version_folder) {
  // The program is built for x86-64 only, and the engine must match the process.
  return joined(version_folder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::optional<RuntimeEntry> find_runtime(const std::string& program_folder, const RuntimeView& view) {
  std::string loader = joined(program_folder, "WebView2Loader.dll");
  if (view.is_file(loader)) return RuntimeEntry{RuntimeSource::kLoaderBesideProgram, std::move(loader), kLoaderEntryPoint};
  if (auto machine = installed_runtime(RegistryRoot::kLocalMachine, view)) return machine;
  return installed_runtime(RegistryRoot::kCurrentUser, view);
}

}  // namespace sarvex::webview2
