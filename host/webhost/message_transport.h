// The bridge's transport: calls arrive as messages from the web-process extension, each carrying
// the identity of the document that made it, and are answered by a reply to that message.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "webhost/logic/documents.h"

namespace sarvex {
struct ReplyFiles;
}

namespace sarvex::webhost {

struct App;

// The reply files this transport offers read_text_file: sealed memory files, which a reply
// carries as they are.
const ReplyFiles& memory_reply_files();

// Notes in `documents` what a document report of the extension says ("sarvex.document" or
// "sarvex.gone", by `name`); false for another message, or parameters of another type.
bool note_document(Documents& documents, std::string_view name, GVariant* parameters);

// Serves the calls and document reports that `view`'s pages send.
void connect_message_transport(App& app, WebKitWebView* view);

}  // namespace sarvex::webhost
