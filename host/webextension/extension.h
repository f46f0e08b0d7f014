// The bridge's half in the web process. When a document's window object is created, before any
// script of the page runs, it notes who that document is (its frame, whether that is the main
// frame, its origin read in a script world of the extension's own, which no page script reaches)
// and tells the host (documents.h). The page's world gets only the API object, window.__SARVEX__,
// whose invoke is a native function: it hands the call to the extension's world to be encoded,
// adds the document's identity and the per-run key, which never enters any page's world, and sends
// it to the host (calls.h). A frame that navigates, or a page that redefines self.origin, does not
// change who its calls are from. When a document is hidden for good (its frame removed, or about
// to show another document), the extension tells the host, which then refuses what that document
// still sends.
//
// This file: the extension's state, which its entry point (extension.cpp) sets up.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glib/owners.h"
#include "wire/shared_payload.h"

namespace sarvex::webextension {

// What one document is, as the host knows it.
struct Document {
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;
  bool main_frame = false;
  std::string origin;
};

// The bridge of one window object. A frame's first window (about:blank) is kept by the next
// document when that one is of the same origin: the window's bridge then calls as that document.
struct WindowBridge {
  std::uint64_t id = 0;
  GWeakRef page;               // held weakly: the page may go first
  Document document;           // the document the window holds now
  glib::GObjectPtr<JSCWeakValue> helpers;  // the world script's helpers, kept alive by the window's hidden global
  ~WindowBridge();
};

using Bridge = std::shared_ptr<WindowBridge>;

// The large texts of a call being prepared, written out as the world script encodes them. The
// array being written is held until the next one is given (and until the writer is done with it:
// the writer, declared after it, goes first).
struct CallTexts {
  glib::GObjectPtr<JSCValue> writing;
  wire::PayloadWriter writer;
};

// The extension's whole state.
struct Extension {
  WebKitWebExtension* web_extension = nullptr;
  // Names this process for the host: frame ids and serials are only unique within one process,
  // and a page may move to a new process when it navigates.
  std::string process;
  std::string key;           // the per-run bridge key
  std::string world_script;  // the bridge's scripts, as the host hands them over
  std::string page_script;
  glib::GObjectPtr<WebKitScriptWorld> world;  // the extension's own
  std::uint64_t serial = 0;                   // of the last document
  std::uint64_t last_window = 0;
  std::map<std::uint64_t, std::weak_ptr<WindowBridge>> windows;  // by id
  std::map<guint64, std::string> page_origins;  // the origin of each page's main document, by page id
  // The calls being prepared, innermost last: a page's code that the encoding of its arguments
  // runs (a toJSON, a getter) may make a call of its own.
  std::vector<CallTexts*> preparing;
};

Extension& extension();

}  // namespace sarvex::webextension
