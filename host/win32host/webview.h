// The main window's webview on the WebView2 engine: the environment with the per-user data folder,
// the controller filling the window's client area, the settings of the window's WindowSettings,
// and the editor page. Should the engine's browser process exit, the window shows the stopped page
// itself, whose button makes the engine again (stopped_page.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "config.h"
#include "win32host/frames.h"
#include "win32host/system_runtime.h"

namespace sarvex::win32host {

class Webview {
 public:
  // Called once when the engine cannot set the webview up at start, with the engine's description.
  using Failed = std::function<void(const std::string& description)>;

  // `config` (the window's settings, the application's identity) outlives the webview.
  Webview(HWND window, const HostConfig& config, Failed failed);
  ~Webview();
  Webview(const Webview&) = delete;
  Webview& operator=(const Webview&) = delete;

  // Asks the runtime for its environment; the rest follows as the engine completes each step. The
  // runtime and the data folder are kept for an engine made again. False (after calling failed)
  // when the runtime refuses at once.
  bool start(const webview2::LoadedRuntime& runtime, const std::wstring& data_folder);
  // The window's client area changed.
  void resize(RECT client);
  // The window became active (shown, restored, back from a dialog): the keyboard goes to the page,
  // which the engine hands it only when told.
  void focus_page();
  // The window moved: the engine places its pop-ups (a select's list, an autofill) and reports the
  // page to accessibility tools from where the window stands.
  void window_moved();
  // The user asks to close the window: true when the page is asked first and the window is
  // destroyed once it lets go (PageBehaviour).
  bool close_requested();
  // Sends a bridge reply to the calling frame (or the webview's main document), if it still shows
  // the very document that called (`document`, the token it had then): its successor, even of the
  // same origin, must not receive what was read for it.
  void deliver_reply(const std::string& json, DocumentToken document, FrameNumber frame);

 private:
  struct Engine;
  struct Browser;
  std::unique_ptr<Engine> engine_;
};

// The webview's data folder: the application identifier's folder in the user's local application
// data. Empty when the system does not know that folder.
std::wstring webview_data_folder(std::string_view identifier);

}  // namespace sarvex::win32host
