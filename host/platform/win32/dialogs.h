// The dialog service on Win32: the system's COM file dialogs (IFileOpenDialog, IFileSaveDialog).
#pragma once

#include "bridge/app_handle.h"

namespace sarvex::platform {

// Each dialog is shown on the calling thread, which initialises COM for itself and runs the
// dialog's modal loop until the user closes it; called from a worker, nothing else waits.
const DialogService& win32_dialog_service();

}  // namespace sarvex::platform
