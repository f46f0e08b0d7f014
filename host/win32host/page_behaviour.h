// What the main window does by itself as people use it, as far as the engine's events allow: a
// page that could not be loaded or whose process stopped is replaced by the window's own page with
// a button that loads it again (a failed one also by itself while the window can be seen, with
// growing waits: load_retry.h; this host is not told of network changes); links that ask for a new window open in the desktop's handlers;
// closing the window asks the page first, and a French question when the page has unsaved work.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/com.h"
#include "webhost/logic/window_pages.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// The language of the window's own pages: the first of the user's languages, as the system lists
// them, that the pages have.
webhost::PageLanguage user_language();

// The site of an address as a person names it: its host, and its port when it is not the scheme's
// own.
std::string site_of(const std::string& uri);

class PageBehaviour {
 public:
  // `title`: the title of the questions asked, the product's name. `engine_gone` is called from
  // the engine's event when its browser process has exited, taking the webview with it, while the
  // window is not being closed (a window being closed then closes).
  PageBehaviour(HWND window, std::string_view title, std::function<void()> engine_gone);
  ~PageBehaviour();
  PageBehaviour(const PageBehaviour&) = delete;
  PageBehaviour& operator=(const PageBehaviour&) = delete;

  // Follows the events of `webview`, which outlives this (its handlers are removed when this
  // goes). The engine's own script dialogs are turned off, so that the leave-page question is the
  // program's, in French. A page's alert and confirm are the dialog service's (its page script
  // replaces them); the script dialogs that still reach the engine are the program's too
  // (script_dialogs.h).
  HRESULT connect(webview2::ICoreWebView2* webview, webview2::ICoreWebView2Settings* settings);

  // The user asks to close the window: the page is asked whether it lets go (the engine runs its
  // leave-page handlers), and the window is destroyed once it does. True: taken over.
  bool close_requested();

  // The window's size changed (it was shown, restored from minimized, or resized): a try of a
  // failed page that fell due while the window could not be seen is made.
  void window_resized();

 private:
  struct State;
  std::shared_ptr<State> state_;
  com::Subscriptions events_;  // declared last: its handlers go first
};

}  // namespace sarvex::win32host
