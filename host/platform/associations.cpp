// The portable half of the file associations: the registry procedure over recordable calls, and
// the texts of the desktop entry.
#include "platform/associations.h"

#include "platform/folders.h"

#include <vector>

namespace sarvex::platform {
namespace {

constexpr std::u16string_view kProductName = u"Velkrand Sarvex";

// The keys opened so far, closed in reverse order on every way out.
struct OpenKeys {
  const RegistryCalls& registry;
  std::vector<RegistryKey> keys;

  explicit OpenKeys(const RegistryCalls& calls) : registry(calls) {}
  OpenKeys(const OpenKeys&) = delete;
  ~OpenKeys() {
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) registry.close_key(*key);
  }
  SysResult<RegistryKey> open(RegistryKey parent, std::u16string_view subkey) {
    auto key = registry.create_key(parent, subkey);
    if (key) keys.push_back(*key);
    return key;
  }
};

}  // namespace

std::u16string_view win32_file_name(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string win32_open_command(std::u16string_view executable_path) {
  std::u16string command = u"\"";
  command += executable_path;
  command += u"\" \"%1\"";
  return command;
}

SysResult<void> write_registry_entries(const RegistryCalls& registry, RegistryKey current_user,
                                       std::u16string_view executable_path, std::u16string_view executable_name) {
  OpenKeys keys(registry);
  const auto classes = keys.open(current_user, u"Software\\Classes");
  if (!classes) return std::unexpected(classes.error());
  const auto application = keys.open(*classes, u"Applications\\" + std::u16string(executable_name));
  if (!application) return std::unexpected(application.error());
  const auto command = keys.open(*application, u"shell\\open\\command");
  if (!command) return std::unexpected(command.error());
  if (auto written = registry.set_string(*command, u"", win32_open_command(executable_path)); !written)
    return written;
  (void)registry.set_string(*application, u"FriendlyAppName", kProductName);  // a name is a nicety

  for (const std::u16string_view extension : kAssociatedExtensions) {
    OpenKeys extension_keys(registry);
    const auto extension_key = extension_keys.open(*classes, extension);
    if (!extension_key) return std::unexpected(extension_key.error());
    const auto open_with = extension_keys.open(*extension_key, u"OpenWithList");
    if (!open_with) return std::unexpected(open_with.error());
    (void)registry.set_string(*open_with, executable_name, u"");  // one list less is no failure
  }
  return {};
}

std::optional<std::string> user_data_home(const char* xdg_data_home, const char* home) {
  return xdg_base_folder(xdg_data_home, home, ".local/share");
}

std::string desktop_exec_argument(std::string_view executable_path) {
  std::string quoted = "\"";
  for (const char c : executable_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The Exec key is a string value: its own escapes come on top of the quoting.
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '%': value += "%%"; break;
      default: value += c;
    }
  }
  return value;
}

std::string desktop_entry(std::string_view executable_path) {
  // NoDisplay: offered for its file types, with no menu entry of its own (as the Windows
  // Applications key adds none).
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velkrand Sarvex\n"
         "GenericName=Tableur Markdown\n"
         "Comment=Velkrand Sarvex - tableur Markdown\n"
         "Exec=" + desktop_exec_argument(executable_path) + " %f\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "Categories=Office;Spreadsheet;\n"
         "MimeType=text/markdown;text/csv;text/tab-separated-values;\n";
}

}  // namespace sarvex::platform
