// Start-up and exit codes of velkrand_sarvex.
#include <cstdio>
#include <span>
#include <stop_token>
#include <thread>

#include "config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "program/calls.h"
#include "startup.h"
#include "webhost/host.h"

namespace {

// The host context: configuration, access rules and embedded page files. Built on the context
// thread. The access rules grant every call the program answers.
std::expected<sarvex::webhost::HostContext, std::string> make_context() {
  sarvex::HostConfig config = sarvex::make_host_config();
  auto table = sarvex::program::make_access_table(config.site);
  if (!table) return std::unexpected("failed to create the access rules: " + table.error());
  return sarvex::webhost::HostContext{config, std::move(*table), sarvex::assets::embedded_files()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sarvex;
  platform::prepare_process();
  // The journal of writes in flight belongs to this program (a test build has its own identifier).
  platform::set_journal_identifier(make_host_config().identifier);
  webhost::HostBuilder builder = webhost::make_builder();
  webhost::add_commands(builder, program::calls().commands);
  for (const webhost::PageModule& module : program::calls().modules) webhost::add_page_module(builder, module);

  auto context = webhost::create_context(make_context);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailedExit;
  }
  auto app = webhost::build_host(std::move(builder), std::move(*context), std::span<char*>(argv, argc));
  if (!app) {
    std::fprintf(stderr, "%s%s\n", kLaunchErrorLead, app.error().c_str());
    return kStartupFailedExit;
  }
  // The window is shown: what killed writes left is settled meanwhile, in the background; at exit
  // the settling stops after the entry at hand.
  const std::jthread recovery([](std::stop_token stop) {
    (void)platform::recover_interrupted_writes([&stop] { return stop.stop_requested(); });
  });
  return webhost::run_host(**app);
}
