#include "win32host/system_runtime.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/error.h"
#include "win32host/engine_strings.h"

namespace sarvex::webview2 {

namespace {

using win32host::narrow;
using win32host::wide;

bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> read_string(RegistryRoot root, const std::string& key, const std::string& value) {
  const HKEY hive = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // The runtime's updater is a 32-bit program: on 64-bit Windows its per-machine entries live in
  // the registry's 32-bit view.
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  const std::wstring wide_key = wide(key), wide_value = wide(value);
  DWORD bytes = 0;
  if (RegGetValueW(hive, wide_key.c_str(), wide_value.c_str(), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(hive, wide_key.c_str(), wide_value.c_str(), flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return narrow(text.data());
}

}  // namespace

RuntimeView system_runtime_view() { return RuntimeView{is_file, read_string}; }

std::string program_folder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      const std::wstring_view file(path.data(), length);
      const std::size_t slash = file.find_last_of(L"\\/");
      return slash == std::wstring_view::npos ? std::string() : narrow(file.substr(0, slash));
    }
    path.resize(path.size() * 2);
  }
}

std::optional<RuntimeEntry> find_system_runtime() { return find_runtime(program_folder(), system_runtime_view()); }

std::expected<LoadedRuntime, std::string> load_runtime(const RuntimeEntry& entry) {
  // The library stays loaded until the process ends: the engine's objects live as long as it.
  const HMODULE library = LoadLibraryExW(wide(entry.library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    return std::unexpected("the WebView2 runtime " + entry.library + " cannot be loaded: " +
                           platform::system_error_text(platform::SysError::os(static_cast<int>(GetLastError()))));
  }
  const FARPROC create = GetProcAddress(library, entry.entry_point.c_str());
  if (!create) {
    FreeLibrary(library);
    return std::unexpected("the WebView2 runtime " + entry.library + " has no " + entry.entry_point);
  }
  return LoadedRuntime{entry, create};
}

}  // namespace sarvex::webview2
