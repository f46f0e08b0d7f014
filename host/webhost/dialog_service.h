// The dialog service on GTK 3: file dialogs (GtkFileChooserDialog, in-process, no portal) and
// message boxes, shown on the UI thread while the thread that asked waits.
#pragma once

#include "bridge/app_handle.h"

namespace sarvex::webhost {

// The service the host puts in every AppHandle.
const DialogService& gtk_dialog_service();

}  // namespace sarvex::webhost
