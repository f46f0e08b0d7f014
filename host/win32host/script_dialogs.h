// The page's own script dialogs that still reach the engine, which shows none of its own here:
// a prompt(), and an alert() or confirm() of a document where the dialog service's page script
// did not replace them. The program asks them itself, as modal boxes over the main window titled
// with the site of the document that asks, so that a frame of another site cannot speak as the
// page: an alert with OK, a confirm with OK and Cancel (true only for OK), a prompt with a text box
// holding the page's default text (its text for OK, null otherwise).
#pragma once

#include <windows.h>

#include <string>

#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// Takes the engine's deferral and asks once the engine's callback has returned: the page's script
// waits for the answer meanwhile, as it would for the engine's own box. `site`: the asking
// document's site, as people name it.
HRESULT answer_script_dialog(HWND owner, webview2::ICoreWebView2ScriptDialogOpeningEventArgs* args,
                             const std::string& site);

}  // namespace sarvex::win32host
