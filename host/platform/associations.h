// Registering the running executable, for the current user only, among the applications the
// desktop offers for Markdown-table, Markdown, CSV and TSV files, without making it the default.
// Windows: per-user registry entries under HKEY_CURRENT_USER\Software\Classes. Linux: a desktop
// entry in the user's applications folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "identity.h"
#include "platform/error.h"

namespace sarvex::platform {

inline constexpr auto kAssociatedExtensions = identity::kAssociatedExtensions;

// The running executable, as the confirmation text names it: its full path (UTF-8; on Windows
// unpaired surrogates become U+FFFD) and its file name.
struct Executable {
  std::string path;
  std::string name;
};

// Registers the running executable and tells which one it was. Fails with the first refusal of
// the system; what was written before it stays.
SysResult<Executable> associate_running_executable();

// --- Windows: the registry entries -----------------------------------------------------------

// The file name of a Windows path: what follows its last backslash (the whole path without one).
std::u16string_view win32_file_name(std::u16string_view path);

// The default value of the open command: "PATH" "%1".
std::u16string win32_open_command(std::u16string_view executable_path);

// The registry calls the entries are written with, so that the order of the calls, the failures
// that end the work and those that are ignored, and the closing of every key are tested with a
// recording registry. A key is an opaque number (an HKEY on Windows).
using RegistryKey = std::intptr_t;
struct RegistryCalls {
  // Creates or opens `subkey` under `parent`; the error carries the code the system returned.
  std::function<SysResult<RegistryKey>(RegistryKey parent, std::u16string_view subkey)> create_key;
  // Writes a REG_SZ value (an empty name is the key's default value).
  std::function<SysResult<void>(RegistryKey key, std::u16string_view name, std::u16string_view data)> set_string;
  std::function<void(RegistryKey key)> close_key;
};

// Under `current_user`: Software\Classes\Applications\NAME\shell\open\command = the open
// command, FriendlyAppName of the application key, and an empty value NAME under OpenWithList of
// each extension key. Creating a key or writing the command ends the work on failure; the other
// writes are best effort. Every key opened is closed before it returns.
SysResult<void> write_registry_entries(const RegistryCalls& registry, RegistryKey current_user,
                                       std::u16string_view executable_path, std::u16string_view executable_name);

// --- Linux: the desktop entry ----------------------------------------------------------------

// The user's data folder: XDG_DATA_HOME when it is an absolute path, else HOME/.local/share;
// nothing when neither is usable.
std::optional<std::string> user_data_home(const char* xdg_data_home, const char* home);

// The executable as one argument of an Exec key: quoted, with ", `, $ and \ escaped inside the
// quotes, then escaped once more as a string value of a desktop file, % doubled.
std::string desktop_exec_argument(std::string_view executable_path);

// The MIME types of the extensions, as the desktop entry declares them.
inline constexpr std::array<std::string_view, 3> kAssociatedMimeTypes = {"text/markdown", "text/csv",
                                                                         "text/tab-separated-values"};

// The whole desktop entry for the executable (its path valid UTF-8).
std::string desktop_entry(std::string_view executable_path);

// GIO takes the first application it finds for a type as the default when the user chose none,
// and the user's own entries come first: a new entry would become the default. So the default
// found before the entry is written is kept as the user's choice, in the user's mimeapps.list.
// `mimeapps` with `application` appended to the default applications of `type` (the group
// [Default Applications], added when missing), unless it is listed there already. Everything
// else in the text is left as it is.
std::string with_default_application(std::string_view mimeapps, std::string_view type, std::string_view application);

}  // namespace sarvex::platform
