/*
 * Turns the page's dialog calls into requests to the application's DialogService, and its answers
 * into JSON. Arguments are read through ArgReader, which treats null as absent. The parse
 * functions finish their checks before a dialog opens, so an argument they refuse gives an error
 * reply and no window. For a file dialog, the type of the default path is then looked up, the path
 * is split into folder and name, and one of three pickers is run.
 */
#include "webhost/logic/dialog_plugin.h"

#include <algorithm>

#include "platform/folders.h"
#include "scripts/dialog_module.h"
#include "scripts/dialog_page.h"
#include "webhost/logic/builtins.h"

namespace sarvex::webhost {
namespace {

constexpr std::string_view kOpenTitle = "Ouvrir un fichier";
constexpr std::string_view kFolderTitle = "Choisir un dossier";
constexpr std::string_view kSaveTitle = "Enregistrer sous";

// Reads the optional keys of one call's argument object, with the bridge's argument error texts.
struct ArgReader {
  std::string_view command;
  const Json* args;

  std::string error(std::string_view key, std::string_view detail) const { return argument_error(command, key, detail); }
  std::string type_error(std::string_view key, const Json& value, std::string_view expected) const {
    return error(key, "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected));
  }
  // The key's value, or nothing when absent or null.
  const Json* find(std::string_view key) const {
    // Raw-byte arguments, where args is null, and JSON that is not an object both read as having
    // no keys.
    if (!args || !args->is_object()) return nullptr;
    const auto found = args->find(key);
    return found == args->end() || found->is_null() ? nullptr : &*found;
  }
  std::expected<std::optional<std::string>, std::string> string(std::string_view key) const {
    const Json* value = find(key);
    // Three outcomes: an error for a wrong type, nullopt for absent or null, else the text, which
    // may be empty.
    if (!value) return std::nullopt;
    if (!value->is_string()) return std::unexpected(type_error(key, *value, "a string"));
    return value->get<std::string>();
  }
  std::expected<bool, std::string> flag(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return false;
    if (!value->is_boolean()) return std::unexpected(type_error(key, *value, "a boolean"));
    return value->get<bool>();
  }
  std::expected<std::vector<FileFilter>, std::string> filters() const {
    std::vector<FileFilter> out;
    const Json* value = find("filters");
    if (!value) return out;
    const auto bad = [&](const Json& v) { return std::unexpected(type_error("filters", v, "[{name, extensions}]")); };
    if (!value->is_array()) return bad(*value);
    for (const Json& entry : *value) {
      // The keys are checked before they are indexed, because operator[] on a const Json must not
      // be given a missing key.
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
          !entry.contains("extensions") || !entry["extensions"].is_array()) {
        return bad(entry);
      }
      FileFilter filter{entry["name"].get<std::string>(), {}};
      for (const Json& extension : entry["extensions"]) {
        // One bad extension refuses the whole list; an empty extensions array or an empty name
        // passes.
        if (!extension.is_string() || extension.get_ref<const std::string&>().empty()) {
          return std::unexpected(type_error("filters", extension, "a non-empty extension"));
        }
        filter.extensions.push_back(extension.get<std::string>());
      }
      out.push_back(std::move(filter));
    }
    return out;
  }
};

ArgReader reader(std::string_view command, const CallArgs& args) {
  return ArgReader{command, std::get_if<Json>(&args)};
}


// The dialogs run as tasks: the UI thread goes on while one is open, and the reply comes when it
// closes.
CommandResult dialog_message(CommandCall& call) {
  auto request = parse_message_args(call.args, page_host(call).config->product_name);
  if (!request) return std::unexpected(request.error());
  call.app->dialogs->show_message(call.app->dialog_owner, *request);
  return Json(nullptr);
}

// The command must be "open" or "save": it picks the argument rules, the picker and the wording of
// errors.
CommandResult file_dialog(CommandCall& call, std::string_view command) {
  auto parsed = parse_file_dialog_args(command, call.args);
  if (!parsed) return std::unexpected(parsed.error());
  const bool save = command == "save";
  if (parsed->default_path) {
    // When no type comes back, the path counts as a file unless it ends in a separator.
    const auto type = platform::file_type_followed(*parsed->default_path);
    apply_default_path(parsed->request, *parsed->default_path, type && platform::is_folder(*type), save);
  }
  const DialogService& dialogs = *call.app->dialogs;
  const auto pick = save ? dialogs.save_file : parsed->folder ? dialogs.pick_folder : dialogs.open_file;
  const std::optional<std::string> path = pick(call.app->dialog_owner, parsed->request);
  // No path from the picker becomes null, which the page gets as a normal reply, not as an error.
  return path ? Json(*path) : Json(nullptr);
}

CommandResult dialog_open(CommandCall& call) { return file_dialog(call, "open"); }
CommandResult dialog_save(CommandCall& call) { return file_dialog(call, "save"); }

// "confirm" and "ask" have no box of their own: the access rules refuse them.
constexpr CommandEntry kDialogCommands[] = {
    {"dialog.message", R"({"message": TEXT, "title": TEXT, "kind": KIND})", Runs::as_task, dialog_message},
    {"dialog.open", R"({"title": TEXT, "filters": FILTERS, "default_path": PATH, "directory": BOOL, "multiple": BOOL})", Runs::as_task,
     dialog_open},
    {"dialog.save", R"({"title": TEXT, "filters": FILTERS, "default_path": PATH})", Runs::as_task, dialog_save},
};

}  // namespace

std::span<const CommandEntry> dialog_commands() { return kDialogCommands; }

PageModule dialog_page_module() {
  return PageModule{"dialog", std::string(scripts::dialog_module), std::string(scripts::dialog_page)};
}

std::expected<FileDialogArgs, std::string> parse_file_dialog_args(std::string_view command, const CallArgs& args) {
  const ArgReader read = reader(command, args);
  const bool save = command == "save";
  FileDialogArgs out;
  auto title = read.string("title");
  if (!title) return std::unexpected(title.error());
  auto filters = read.filters();
  if (!filters) return std::unexpected(filters.error());
  auto default_path = read.string("default_path");
  if (!default_path) return std::unexpected(default_path.error());
  auto multiple = read.flag("multiple");
  if (!multiple) return std::unexpected(multiple.error());
  // A true value is refused for save as well as for open; false or absence passes.
  if (*multiple) return std::unexpected(read.error("multiple", "choosing several paths is not supported"));
  // A save call does not look at "directory", so even a wrongly typed value there is ignored.
  if (!save) {
    auto folder = read.flag("directory");
    if (!folder) return std::unexpected(folder.error());
    out.folder = *folder;
  }
  const std::string_view fallback = save ? kSaveTitle : out.folder ? kFolderTitle : kOpenTitle;
  // The fallback serves only an absent or null title: {"title": ""} keeps its empty text.
  out.request.title = title->value_or(std::string(fallback));
  // Filters are type-checked above even when a folder is asked for, then left out of the request.
  if (!out.folder) out.request.filters = std::move(*filters);
  out.default_path = std::move(*default_path);
  return out;
}

std::expected<MessageRequest, std::string> parse_message_args(const CallArgs& args, std::string_view default_title) {
  const ArgReader read = reader("message", args);
  auto text = read.string("message");
  if (!text) return std::unexpected(text.error());
  // Only an absent or null message counts as missing; an empty text passes.
  if (!*text) return std::unexpected(read.error("message", "command message missing required key message"));
  auto title = read.string("title");
  if (!title) return std::unexpected(title.error());
  auto kind = read.string("kind");
  if (!kind) return std::unexpected(kind.error());
  MessageRequest request{title->value_or(std::string(default_title)), std::move(**text)};
  // An absent kind matches neither comparison and, like "info", keeps the kind a new
  // MessageRequest starts with.
  if (*kind == "warning") {
    request.kind = MessageRequest::Kind::warning;
  } else if (*kind == "error") {
    request.kind = MessageRequest::Kind::error;
  } else if (*kind && **kind != "info") {
    return std::unexpected(read.error("kind", "expected \"info\", \"warning\" or \"error\""));
  }
  return request;
}

void apply_default_path(DialogRequest& request, std::string_view path, bool is_folder, bool save,
                        platform::PathStyle style) {
  // Also keeps path.back() below from reading an empty view.
  if (path.empty()) return;
  if (is_folder || platform::is_separator(path.back(), style)) {
    request.starting_folder = std::string(path);
    return;
  }
  // slash ends just past the last separator, or at 0 when there is none. For "/home/a/t.csv" it is
  // 8: the folder is the first 7 characters, "/home/a", and the name starts at 8, "t.csv".
  std::size_t slash = path.size();
  while (slash > 0 && !platform::is_separator(path[slash - 1], style)) --slash;
  if (slash > 0) {
    // The folder keeps its root's separator: "/" for "/t.csv", "C:\" for "C:\t.csv".
    const std::size_t folder_end = std::max(slash - 1, platform::root_length(path, style));
    request.starting_folder = std::string(path.substr(0, folder_end));
  }
  // A bare "t.csv" sets no folder but is still suggested whole when saving; an open dialog drops
  // the name.
  if (save) request.suggested_name = std::string(path.substr(slash));
}

}  // namespace sarvex::webhost
