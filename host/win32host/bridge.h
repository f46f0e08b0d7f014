// The command bridge over the engine's web messages. The page script (scripts/web_message_bridge.js)
// posts {id, cmd, args}; the caller is identified by the engine (the message's source document and
// the page the webview shows), never by anything in the message, and passes the access check that
// the Linux host calls too (webhost/logic/access_check.h) before the program's dispatcher runs the
// command. The reply goes back to the calling document as {id, ok, value}.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_handle.h"

namespace sarvex::win32host {

// The page script added at every document's creation: defines window.__SARVEX__ with core.invoke
// and the page modules' APIs (window.__SARVEX__.dialog, window.__SARVEX__.event).
std::wstring bridge_page_script();

// The page modules' own scripts (the dialog service's alert and confirm), in the modules' order:
// added at every document's creation after the bridge's, whose API object they use.
std::vector<std::wstring> module_page_scripts();

// One message of the page, as the engine gives it.
struct BridgeMessage {
  std::string source;     // the URI of the document that posted it (the engine's word)
  std::string shown_url;  // the URI the webview shows now (the engine's word)
  std::string json;       // the message as JSON text (the page's word)
};

// Whether the document that posted `message` may call `command`: the check its calls pass (who
// posted it, the page shown, the access table), for what the page script posts of its own.
bool may_call(const BridgeMessage& message, std::string_view command);

// Where the reply to a message goes, with its JSON text; called on the thread that replies.
using PostReply = std::function<void(std::string reply_json)>;

// Checks and runs one message; every call that names an id gets exactly one reply through `post`.
// `app` is what the commands reach the application through (its dialog service, the window the
// dialogs belong to, and for the host's built-ins its webhost::PageHost); it outlives every call,
// its tasks included.
void handle_bridge_message(const BridgeMessage& message, AppHandle* app, PostReply post);

}  // namespace sarvex::win32host
