// The fixed configuration of the program: identity, the one window, page security, the local page
// and the icon set. Compiled in; nothing of it is read or written at run time.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "assets/embedded.h"

namespace sarvex {

struct Size {
  double width = 0;
  double height = 0;
};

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

struct SecuritySettings {
  std::optional<std::string_view> csp;  // none: no Content-Security-Policy sent or injected
  std::span<const assets::ScriptDigest> script_digests;
  bool freeze_prototype = false;
  bool isolation_frame = false;
  bool global_api_object = true;
};

struct HostConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // reverse-domain: names the per-user data folder
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
  std::string_view site;        // the maker's HTTPS origin
  std::span<const WindowSettings> windows;
  SecuritySettings security;
  std::string_view page_folder;  // relative to the folder of this configuration
  std::span<const std::string_view> icons;
};

// The main window: the one window the program declares.
const WindowSettings& main_window_settings();

// The whole configuration; the script digests come from the embedded assets.
HostConfig make_host_config();

}  // namespace sarvex
