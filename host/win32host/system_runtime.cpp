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

std::optional<std::string> read_string(RegistryRoot root, RegistryView view, const std::string& key,
                                       const std::string& value) {
  const HKEY hive = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // The runtime's updater is a 32-bit program: on 64-bit Windows its per-machine entries live in
  // the registry's 32-bit view. Policies are in the program's own.
  const DWORD flags = RRF_RT_REG_SZ | (view == RegistryView::k32Bit ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY);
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

std::optional<std::string> environment(const std::string& name) {
  const std::wstring wide_name = wide(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  return narrow(std::wstring_view(value.data(), length));
}

// The running program file's path.
std::wstring program_path() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// Where the file's name starts in `path`.
std::size_t name_start(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? 0 : slash + 1;
}

}  // namespace

RuntimeView system_runtime_view() { return RuntimeView{is_file, read_string, environment}; }

std::string program_folder() {
  const std::wstring path = program_path();
  const std::size_t name = name_start(path);
  return name == 0 ? std::string() : narrow(std::wstring_view(path).substr(0, name - 1));
}

std::expected<RuntimeEntry, std::string> find_system_runtime() {
  const std::wstring path = program_path();
  return find_runtime(program_folder(), narrow(std::wstring_view(path).substr(name_start(path))), system_runtime_view());
}

std::vector<std::string> refuse_engine_environment() {
  std::vector<std::string> refused;
  for (const std::string_view name : refused_environment()) {
    const std::wstring wide_name = wide(name);
    if (GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) continue;
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    refused.emplace_back(name);
  }
  return refused;
}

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
