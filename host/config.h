// The fixed configuration of the program: identity, the one window and page security. Compiled in;
// nothing of it is read or written at run time.
#pragma once

#include <optional>
#include <string_view>

namespace sarvex {

struct Size {
  double width = 0;
  double height = 0;
};

// What the hosts do with each setting: the GTK host applies every one for which WebKitGTK on GTK 3
// has a switch; it has none for `zoom_hotkeys` (the engine has no zoom shortcuts of its own: off is
// its only behaviour). The Windows host reads the title, the inner and minimum sizes, the frame's
// buttons (`resizable`, `maximizable`, `minimizable`), `focused`, `javascript` and `zoom_hotkeys`;
// it has the other settings' values without reading them, as a Win32 window and WebView2 have them
// by default, and it always centres the window and takes the files dropped on it.
//
// The window's other fixed values need no setting, as both hosts' defaults are those values:
// - a window shadow: drawn by the desktop around the system's frame (Windows, an X11 window
//   manager), by GTK itself around the title bar it draws (Wayland);
// - no protection from screen capture: a Windows window's display affinity is none until set;
//   X11 and Wayland have no such protection;
// - no browser extensions: WebView2 runs none unless its environment is created with them
//   allowed; WebKitGTK has none;
// - the local origin in its plain form, not TLS: http://app.localhost on Windows
//   (win32host/local_origin.h), app://localhost on GTK (webhost/asset_scheme.h);
// - form autofill on: WebView2's default (IsGeneralAutofillEnabled); WebKitGTK has no form
//   autofill to turn on.
struct WindowSettings {
  std::string_view label;
  bool create_at_startup = true;
  std::string_view url;  // the external page the window shows
  std::string_view title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;  // none: no upper limit
  bool centered = true;                // no position given
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focused = true, focusable = true;
  bool decorations = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool drag_drop = true;            // the host takes files dropped on the window
  bool zoom_hotkeys = false;        // Ctrl+wheel, Ctrl+plus/minus
  bool incognito = false;
  bool javascript = true;
  bool overlay_scrollbars = false;  // false: classic scroll bars that take their own room
};

// Pages call the bridge directly, the only form the GTK host has: there is no isolation frame to
// switch on. A policy that names the local page's scripts takes their digests from
// assets::script_digests().
struct SecuritySettings {
  std::optional<std::string_view> csp;  // none: no Content-Security-Policy sent or injected
  bool freeze_prototype = false;
  bool global_api_object = true;
};

struct HostConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // reverse-domain: names the per-user data folder
  // No description: no window of the program shows one. The product's description
  // (cmake/identity.cmake) is the desktop entry's comment and the package's summary.
  std::string_view package_name;
  std::string_view site;        // the maker's HTTPS origin
  WindowSettings window;         // the one window, "main"
  SecuritySettings security;
};

HostConfig make_host_config();

}  // namespace sarvex
