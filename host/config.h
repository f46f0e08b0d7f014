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

// What the GTK host does with each setting: it applies every one for which WebKitGTK on GTK 3 has
// a switch. It has none for `maximizable`, `minimizable` (GTK 3 offers no per-window control),
// `shadow` (drawn by the window manager), `content_protected` (X11 has no capture protection),
// `browser_extensions` and `autofill` (the engine has neither), `zoom_hotkeys` (the engine has no
// zoom shortcuts of its own: off is its only behaviour) and `use_https_scheme` (the local origin
// is app://localhost in its one form); those keep their values for a host that has the switch.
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
  bool decorations = true, shadow = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  bool drag_drop = true;            // the host takes files dropped on the window
  bool zoom_hotkeys = false;        // Ctrl+wheel, Ctrl+plus/minus
  bool browser_extensions = false;
  bool incognito = false;
  bool javascript = true;
  bool use_https_scheme = false;    // the local origin is served in its plain form
  bool autofill = true;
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
  std::string_view description;
  std::string_view package_name;
  std::string_view site;        // the maker's HTTPS origin
  WindowSettings window;         // the one window, "main"
  SecuritySettings security;
};

HostConfig make_host_config();

}  // namespace sarvex
