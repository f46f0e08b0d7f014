// The bridge's transport: calls arrive as messages from the web-process extension, each carrying
// the identity of the document that made it, and are answered by a reply to that message.
#pragma once

#include <webkit2/webkit2.h>

namespace sarvex::webhost {

struct App;

// Serves the calls and document reports that `view`'s pages send.
void connect_message_transport(App& app, WebKitWebView* view);

}  // namespace sarvex::webhost
