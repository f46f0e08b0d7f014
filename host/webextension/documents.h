// The documents the extension tracks: each window object's document, reported to the host as it
// is created and again when it is hidden for good; the bridge each window gets; the script boxes
// refused to frames of another origin than their page's.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace sarvex::webextension {

// The "window-object-cleared" handler of the default script world: runs before any script of the
// frame's new document.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data);

}  // namespace sarvex::webextension
