// The webview host on GTK 3 + WebKitGTK: a builder that collects the calls a page may make and the
// page modules, build_host() which prepares the application, and run_host() which runs its event
// loop until the last window closes.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "access/access.h"
#include "assets/embedded.h"
#include "bridge/app_handle.h"
#include "bridge/call.h"
#include "commands/dispatch.h"
#include "config.h"
#include "webhost/logic/page_module.h"

namespace sarvex::webhost {

// What the program registers: every call a page may make and the page modules (program/calls.h),
// the host's own built-ins among them.
struct HostBuilder {
  std::vector<CommandEntry> commands;
  std::vector<PageModule> modules;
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
void add_commands(HostBuilder& builder, std::span<const CommandEntry> commands);
void add_page_module(HostBuilder& builder, PageModule module);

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
