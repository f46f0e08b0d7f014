// The stopped page drawn by the window itself, for when the engine's browser process has exited:
// no webview is left to show the webview's own stopped page. It has that page's texts, in the
// user's language, in the system's controls (read by accessibility tools as any dialog's), on the
// system's window colours as the program's other boxes are; its button starts the engine again.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "webhost/logic/window_pages.h"

namespace sarvex::win32host {

class StoppedPage {
 public:
  StoppedPage() = default;
  ~StoppedPage();
  StoppedPage(const StoppedPage&) = delete;
  StoppedPage& operator=(const StoppedPage&) = delete;

  // Covers the client area of `window` with the page naming `site`; `reload` runs when its button
  // is pressed. The button has the keyboard while the window is active.
  void show(HWND window, webhost::PageLanguage language, const std::string& site, std::function<void()> reload);
  void hide();
  bool shown() const;

  // While the engine starts again the button does nothing (a second start would race the first).
  void set_starting(bool starting);

  // The window's client area changed.
  void resize(RECT client);
  // The window became active: the keyboard goes to the button.
  void focus();

 private:
  static LRESULT CALLBACK procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
  void lay_out();
  void make_fonts(UINT dpi);
  void free_fonts();

  HWND page_ = nullptr;  // the container; the texts and the button are its children
  HWND heading_ = nullptr, site_ = nullptr, explanation_ = nullptr, button_ = nullptr;
  HFONT text_font_ = nullptr, heading_font_ = nullptr, site_font_ = nullptr;
  UINT fonts_dpi_ = 0;
  std::function<void()> reload_;
};

}  // namespace sarvex::win32host
