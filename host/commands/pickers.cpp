#include "commands/pickers.h"

namespace sarvex::commands {
namespace {

using DialogFunction = std::optional<std::string> (*DialogService::*)(DialogOwner, const DialogRequest&);

// Shows the dialog through the application's dialog service and turns its answer into the reply
// value. Without a service there is nothing that could show the dialog: null, as for any dialog
// that cannot be shown.
Json ask(const CommandCall& call, DialogFunction show, const DialogRequest& request) {
  AppHandle* app = call.app;
  if (!app || !app->dialogs || !(app->dialogs->*show)) return nullptr;
  std::optional<std::string> path = (app->dialogs->*show)(app->dialog_owner, request);
  return path ? Json(std::move(*path)) : Json(nullptr);
}

}  // namespace

const std::vector<FileFilter> FILE_FILTERS = {
    {"Tableaux et textes", {"csv", "tsv", "md", "txt"}},
    {"Tous les fichiers", {"*"}},
};

void add_file_filters(DialogRequest& request) {
  request.filters.insert(request.filters.end(), FILE_FILTERS.begin(), FILE_FILTERS.end());
}

CommandResult pick_open_path(CommandCall& call) {
  DialogRequest request{.title = "Ouvrir un fichier"};
  add_file_filters(request);
  return ask(call, &DialogService::open_file, request);
}

CommandResult pick_save_path(CommandCall& call) {
  auto filename = take_string_arg(call, call.name, "filename");
  if (!filename) return std::unexpected(std::move(filename.error()));
  DialogRequest request{.title = "Enregistrer sous", .suggested_name = std::move(*filename)};
  add_file_filters(request);
  return ask(call, &DialogService::save_file, request);
}

CommandResult pick_directory(CommandCall& call) {
  const DialogRequest request{.title = "Choisir un dossier"};
  return ask(call, &DialogService::pick_folder, request);
}

}  // namespace sarvex::commands
