// The Windows entry point of velkrand_sarvex. This build carries no webview engine for Windows, so
// the host cannot be built and start-up stops as it does whenever building the host fails: the
// launch error and the host's description on the standard error stream, exit code 101 (after the
// start-up recovery of interrupted writes, which needs no window). The
// program file's resources (icon, version information, manifest) come from program.rc.in.
#include <windows.h>

#include <cstdio>

#include "platform/files.h"
#include "startup.h"

namespace {

// The host's description of why it cannot be built.
constexpr char kNoWebviewEngine[] = "the WebView2 engine is not available in this build";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Files that a killed run left half-written get their old content back before anything else.
  (void)sarvex::platform::recover_interrupted_writes();
  std::fprintf(stderr, "%s%s\n", sarvex::kLaunchErrorLead, kNoWebviewEngine);
  return sarvex::kStartupFailedExit;
}
