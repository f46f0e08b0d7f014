// The dialog service on GTK 3: file dialogs (GtkFileChooserDialog, in-process, no portal) and
// message boxes, shown on the UI thread while the thread that asked waits.
#pragma once

#include "bridge/app_handle.h"

namespace sarvex::webhost {

// The service the host puts in every AppHandle.
const DialogService& gtk_dialog_service();

// `name` with "." + `extension` appended when its last path component has no extension of its
// own (no dot after the first character); otherwise nothing.
std::optional<std::string> name_with_extension(std::string_view name, std::string_view extension);

}  // namespace sarvex::webhost
