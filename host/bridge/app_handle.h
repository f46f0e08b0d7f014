// What a command reaches the application through: the application's dialog service, the window
// its dialogs belong to and the record of the page shown. The webview host fills the handle in; the
// program's commands only read it.
#pragma once

#include "platform/dialogs.h"

namespace sarvex {

namespace webhost {
// Named here only: the host's built-ins (webhost/logic/builtins.h) are what reach into it.
struct PageHost;
}  // namespace webhost

struct AppHandle {
  const DialogService* dialogs = nullptr;  // the dialog service registered at start-up
  DialogOwner dialog_owner = nullptr;      // the main window, once it exists; none before
  webhost::PageHost* host = nullptr;       // what the host's built-ins reach: identity, window, listeners
};

}  // namespace sarvex
