// The Windows entry point of velkrand_sarvex. Start-up recovers interrupted writes, then finds
// the WebView2 runtime as the platform's loader does and loads it. Whenever the host cannot be
// built, start-up stops as the program does on every platform: the launch error and the host's
// description on the standard error stream, exit code 101. The program file's resources (icon,
// version information, manifest) come from program.rc.in.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "startup.h"
#include "win32host/system_runtime.h"

namespace {

// The host's description of why it cannot be built once the runtime is loaded: the window host
// itself is not part of this build yet.
constexpr char kNoWindowHost[] = "the WebView2 window host is not available in this build";

int startup_failed(const std::string& description) {
  std::fprintf(stderr, "%s%s\n", sarvex::kLaunchErrorLead, description.c_str());
  return sarvex::kStartupFailedExit;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace webview2 = sarvex::webview2;
  // Files that a killed run left half-written get their old content back before anything else.
  (void)sarvex::platform::recover_interrupted_writes();
  const std::optional<webview2::RuntimeEntry> runtime = webview2::find_system_runtime();
  if (!runtime) return startup_failed(webview2::kNoRuntimeDescription);
  const auto loaded = webview2::load_runtime(*runtime);
  if (!loaded) return startup_failed(loaded.error());
  return startup_failed(kNoWindowHost);
}
