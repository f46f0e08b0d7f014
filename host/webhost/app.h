// The application record shared by the host's own files (not part of the host's interface).
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webhost/logic/builtins.h"
#include "glib/owners.h"
#include "webhost/host.h"
#include "webhost/logic/documents.h"

namespace sarvex::webhost {

struct App {
  HostBuilder builder;
  HostContext context;
  std::string key;          // the per-run bridge key, hex; only the web-process extension has it
  std::string extensions;   // the folder of the bridge's web-process extension
  bool automation = false;  // started by WebDriver (test builds only)
  AppHandle handle;
  glib::GObjectPtr<WebKitWebContext> web_context;
  // The window and its view belong to the toolkit (the window to its list of toplevels, the view to
  // the window): borrowed, and set to null when the window is destroyed.
  GtkWidget* window = nullptr;    // the main window while it exists
  WebKitWebView* view = nullptr;
  PageHost page;             // what the host's own calls reach: identity, window label, listeners
  Documents documents;       // the documents the view's frames show now
};

}  // namespace sarvex::webhost
