// pick_open_path, pick_save_path and pick_directory: the system's file dialogs, for the page.
// Each runs in a task: it waits, on a worker thread, until the user closes its dialog.
#pragma once

#include <vector>

#include "bridge/app_handle.h"
#include "bridge/call.h"

namespace sarvex::commands {

// The file types the open and save dialogs offer, in display order. The first extension of the
// first filter is the save dialog's default extension.
extern const std::vector<FileFilter> FILE_FILTERS;

// Appends FILE_FILTERS, in order, to `request`.
void add_file_filters(DialogRequest& request);

// The chosen path, or null: a cancelled dialog, a dialog that could not be shown and a choice
// without a file-system path all answer null, never an error. Only pick_save_path fails, when
// its `filename` argument is missing or not a string, and then before any dialog is shown.
CommandResult pick_open_path(CommandCall& call);
CommandResult pick_save_path(CommandCall& call);
CommandResult pick_directory(CommandCall& call);

}  // namespace sarvex::commands
