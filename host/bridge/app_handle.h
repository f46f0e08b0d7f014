// What a command reaches the application through: the application's dialog service and the window
// its dialogs belong to. The webview host fills the handle in; the program's commands only read it.
#pragma once

#include "platform/dialogs.h"

namespace sarvex {

struct AppHandle {
  const DialogService* dialogs = nullptr;  // the dialog service registered at start-up
  DialogOwner dialog_owner = nullptr;      // the main window, once it exists; none before
  void* host = nullptr;                    // the webview host's own application record
};

}  // namespace sarvex
