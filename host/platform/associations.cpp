// The portable half of the file associations: the registry procedure over recordable calls, and
// the texts of the desktop entry.
#include "platform/associations.h"

#include "identity.h"
#include "platform/folders.h"

#include <optional>
#include <vector>

namespace sarvex::platform {
namespace {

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

constexpr std::string_view kDefaultsGroup = "[Default Applications]";

std::string mime_type_list() {
  std::string list;
  for (const std::string_view type : kAssociatedMimeTypes) list += std::string(type) + ";";
  return list;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The lines of a text without their line feeds; a last line without one counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// Whether a ";"-separated list holds `item`.
bool lists(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    if (trimmed(list.substr(0, end)) == item) return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

// The lines joined again, each ended by a line feed, with `line` put at index `at`, in place of
// the line there when `replace`, else before it.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t at, const std::string& line,
                       bool replace) {
  std::string text;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i == at) text += line + "\n";
    if (i < lines.size() && !(replace && i == at)) text += std::string(lines[i]) + "\n";
  }
  return text;
}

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
  (void)registry.set_string(*application, u"FriendlyAppName", identity::kProductName16);  // a name is a nicety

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
         "Name=" + std::string(identity::kProductName) + "\n"
         "GenericName=Tableur Markdown\n"
         "Comment=" + std::string(identity::kDescription) + "\n"
         "Exec=" + desktop_exec_argument(executable_path) + " %f\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "Categories=Office;Spreadsheet;\n"
         "MimeType=" + mime_type_list() + "\n";
}

std::string with_default_application(std::string_view mimeapps, std::string_view type, std::string_view application) {
  std::vector<std::string_view> lines = split_lines(mimeapps);
  std::optional<std::size_t> group_end;  // the line after the group's last line
  bool in_group = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimmed(lines[i]);
    if (line.starts_with('[')) {
      in_group = line == kDefaultsGroup;
      if (in_group && !group_end) group_end = i + 1;
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    group_end = i + 1;
    if (trimmed(line.substr(0, equals)) != type) continue;
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (lists(value, application)) return std::string(mimeapps);
    std::string extended(value);
    if (!extended.empty() && !extended.ends_with(';')) extended += ';';
    return join_lines(lines, i, std::string(type) + "=" + extended + std::string(application) + ";", true);
  }
  const std::string entry = std::string(type) + "=" + std::string(application) + ";";
  if (group_end) return join_lines(lines, *group_end, entry, false);
  std::string text(mimeapps);
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  if (!text.empty()) text += '\n';
  return text + std::string(kDefaultsGroup) + "\n" + entry + "\n";
}

}  // namespace sarvex::platform
