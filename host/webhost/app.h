// The application record shared by the host's own files (not part of the host's interface).
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webhost/events.h"
#include "webhost/host.h"
#include "webhost/logic/call_order.h"
#include "webhost/logic/documents.h"

namespace sarvex::webhost {

struct App {
  HostBuilder builder;
  HostContext context;
  std::string key;          // the per-run bridge key, hex; only the web-process extension has it
  std::string scheme_key;   // test builds: the measurement scheme's own key, which pages can read
  std::string extensions;   // the folder of the bridge's web-process extension
  bool automation = false;  // started by WebDriver (test builds only)
  AppHandle handle;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;    // the main window while it exists
  std::string window_label;      // its label
  WebKitWebView* view = nullptr;
  EventListeners listeners;  // of the page the view shows now
  Documents documents;       // the documents the view's frames show now
  CallOrder order;           // calls over the measurement scheme waiting for their turn
};

}  // namespace sarvex::webhost
