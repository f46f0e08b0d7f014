// The main window: created from its WindowSettings, centred on the work area, with the frame's
// buttons they offer and the icon of the program's resources; it keeps its logical inner size from one monitor's scale to another and its
// minimum at each, its title bar follows the apps' light or dark theme, and it tells its content
// of every resize.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "config.h"

namespace sarvex::win32host {

// The icon group of the program file's resources (program.rc.in).
inline constexpr int kApplicationIconId = 32512;

// The outer rectangle of the given size centred on the work area, pulled back inside it when larger.
RECT centred_on(const RECT& work_area, SIZE outer);

struct MainWindowEvents {
  std::function<void(HWND window, RECT client)> resized;  // the client area's new size
  std::function<void()> activated;                        // the window became the active one
  std::function<void()> moved;                            // the window moved on the screen
  std::function<void()> destroyed;
  // A bridge reply for the calling document of a frame (0: the main document), on the UI thread.
  std::function<void(const std::string& json, std::uint64_t document, std::uint64_t frame)> reply_posted;
  // The user asks to close the window (its button, Alt+F4, the desktop): true when the content
  // takes it over and destroys the window itself once it may; false closes the window at once.
  std::function<bool()> close_requested;
};

// Runs `task` on the window's thread once the current event has been handled: what must not run
// inside an engine's callback (a modal dialog) goes there. Dropped once the window is gone.
void post_task(HWND window, std::function<void()> task);

// Hands a bridge reply for the calling document (the webview's token for it) of the given frame
// (0: the main document) to the window's thread, from any thread; dropped once the window is gone.
void post_reply(HWND window, std::string json, std::uint64_t document, std::uint64_t frame);

// Registers the class and creates the window, hidden: the caller shows it once its content is
// set up. Nothing on failure.
HWND create_main_window(HINSTANCE instance, const WindowSettings& settings, MainWindowEvents events);

}  // namespace sarvex::win32host
