// The webview host on GTK 3 + WebKitGTK: a builder that collects the plugins and the command
// handler, build_host() which prepares the application, and run_host() which runs its event loop
// until the last window closes.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access/access.h"
#include "bridge/app_handle.h"
#include "bridge/call.h"
#include "commands/dispatch.h"
#include "config.h"

namespace sarvex::webhost {

using CommandHandler = Handled (*)(CommandCall&&);

// A plugin: its commands are called from the page as "NAME.COMMAND"; its handler receives
// them with the call's name set to COMMAND alone. `api_module`, if any, is a JavaScript expression
// evaluated in the page's world as each document is created, where `invoke(cmd, args)` and
// `freeze(object)` are in scope; its value, frozen, becomes window.__SARVEX__[NAME]. It must take
// nothing by a global name (the page's globals may already be the page's own then): syntax only,
// async functions for promises. Its page script runs in every frame once the API object is there.
struct Plugin {
  std::string name;
  std::string api_module;
  std::string page_script;
  CommandHandler handler = nullptr;
};

struct HostBuilder {
  std::vector<Plugin> plugins;
  CommandHandler command_handler = nullptr;  // none: every call is answered "Command NAME not found"
};

// Everything the program hands to the host: the configuration, the access rules and the embedded
// page files.
struct HostContext {
  HostConfig config;
  access::AccessTable access;
  std::span<const assets::EmbeddedFile> files;
};

struct App;

HostBuilder make_builder();
void add_plugin(HostBuilder& builder, Plugin plugin);
void set_command_handler(HostBuilder& builder, CommandHandler handler);

// Runs `make` on a thread of its own with an 8 MiB stack and waits for it. The error is the host's
// own failure text, or the one `make` gives.
std::expected<HostContext, std::string> create_context(std::expected<HostContext, std::string> (*make)());

// Prepares the application: the display, the per-run bridge key. The error is a printable
// description. `argv` is read by test builds only (the automation switch).
std::expected<std::unique_ptr<App, void (*)(App*)>, std::string> build_host(HostBuilder builder, HostContext context,
                                                                          std::span<char*> argv);

// Opens the windows, runs the event loop until the last window closes and gives the exit code:
// 0, or 101 after printing "Failed to setup app: ..." when the host cannot finish its set-up.
int run_host(App& app);

}  // namespace sarvex::webhost
