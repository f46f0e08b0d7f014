// What the main window does by itself as people use it: closing asks the page first (and a French
// confirmation when the page wants to stay), a page that could not be loaded or whose process
// stopped is replaced by the webview's own page with a button that loads it again (a failed one
// also by itself, while the window can be seen: load_retry.h), links that ask for a new window open in the desktop's handlers,
// and on Wayland the window names the desktop entry it belongs to.
#pragma once

#include <gtk/gtk.h>

namespace sarvex::webhost {

struct App;

// Whether the program may choose where `window` goes on the screen: not on Wayland, where the
// compositor places windows (and GTK, asked to centre one there, looks for a pointer that a
// compositor without input devices does not have).
bool can_place(GtkWindow* window);

// Connects these behaviours to app.window and app.view, which must exist.
void connect_window_behaviour(App& app);

}  // namespace sarvex::webhost
