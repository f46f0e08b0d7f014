// Files dragged onto the main window's web view, reported to its page as the events of
// drag_events.h; and the guard that keeps a dropped file from replacing the page.
#pragma once

#include <webkit2/webkit2.h>

namespace sarvex::webhost {

struct App;

// Follows file drags over app.view and emits their events to its page. The handlers run before
// WebKit's and leave the drag to WebKit as well, so the page keeps its own drag and drop.
void connect_drag_drop(App& app);

// Ignores navigations of `view` to file: URLs: WebKit may open a file dropped on a page that has
// no drop handler in place of the page. Every other navigation goes on as before.
void block_file_navigations(WebKitWebView* view);

}  // namespace sarvex::webhost
