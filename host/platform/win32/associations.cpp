/*
 * Registers the running executable under HKEY_CURRENT_USER. The full path of the process's file is
 * fetched first, and write_registry_entries then writes it through the callbacks that
 * system_registry supplies, so only the Win32 calls live here. An error at either step ends the
 * call and is returned; nothing already written is undone here.
 */
#include <windows.h>

#include "platform/associations.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

// Reinterprets without copying or adding a terminator, so callers must pass a string that is
// already NUL-terminated.
const wchar_t* wide(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }

// The full path of the process's own file, with a buffer grown until the whole path fits.
SysResult<std::u16string> module_path() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    // A successful call need not reset the last error, so a stale code could otherwise fail the
    // check below.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), size);
    if (length == 0) return std::unexpected(SysError::os(static_cast<int>(GetLastError())));
    // A truncated path fills the buffer, so a length equal to size means another round: 260, 520,
    // 1040 and so on.
    if (length < size && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      path.resize(length);
      return path;
    }
    // Bounds the doubling: the last attempt uses 1,064,960 characters, the first size past
    // 1,048,576.
    if (size >= 1u << 20) return std::unexpected(SysError::os(ERROR_INSUFFICIENT_BUFFER));
    path.resize(path.size() * 2);
  }
}

RegistryCalls system_registry() {
  return RegistryCalls{
      .create_key = [](RegistryKey parent, std::u16string_view subkey) -> SysResult<RegistryKey> {
        const std::u16string name(subkey);  // NUL-terminated
        HKEY key = nullptr;
        // Opens the key if it already exists. The caller owns the returned handle and must release
        // it through close_key.
        const LSTATUS status = RegCreateKeyExW(reinterpret_cast<HKEY>(parent), wide(name), 0, nullptr,
                                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return std::unexpected(SysError::os(static_cast<int>(status)));
        return reinterpret_cast<RegistryKey>(key);
      },
      .set_string = [](RegistryKey key, std::u16string_view name, std::u16string_view data) -> SysResult<void> {
        const std::u16string value_name(name);
        const std::u16string value(data);  // written with its terminating NUL
        // The size is in bytes and counts the NUL: three characters give (3 + 1) * 2 = 8.
        const LSTATUS status =
            RegSetValueExW(reinterpret_cast<HKEY>(key), wide(value_name), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        if (status != ERROR_SUCCESS) return std::unexpected(SysError::os(static_cast<int>(status)));
        return {};
      },
      .close_key = [](RegistryKey key) { RegCloseKey(reinterpret_cast<HKEY>(key)); },
  };
}

}  // namespace

SysResult<Executable> associate_running_executable() {
  auto path = module_path();
  if (!path) return std::unexpected(path.error());
  const std::u16string_view name = win32_file_name(*path);
  // The registry gets the path exactly as the system gave it, so that the command runs this very
  // file; only the confirmation text needs UTF-8.
  auto written = write_registry_entries(system_registry(), reinterpret_cast<RegistryKey>(HKEY_CURRENT_USER),
                                        *path, name);
  if (!written) return std::unexpected(written.error());
  return Executable{text::utf16_to_utf8(*path), text::utf16_to_utf8(name)};
}

}  // namespace sarvex::platform
