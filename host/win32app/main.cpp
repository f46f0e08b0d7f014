// The Windows entry point of velkrand_sarvex. Start-up keeps the loader's refused variables from
// the engine, finds the WebView2 runtime as the platform's loader does and loads it, opens the
// window "main" and gives it its webview, settles in the background what killed writes left in
// the write journal, then runs the message loop until the window is closed (exit code 0). Whenever
// the host cannot be built, start-up stops as the program does on every platform: the launch
// error and the host's description on the standard error stream, exit code 101; when the engine
// cannot finish setting the webview up, the host's own "Failed to setup app: " text, exit code 101.
// The program file's resources (icon, version information, manifest) come from program.rc.in.
#include <windows.h>
#include <objbase.h>  // CoInitializeEx

#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "config.h"
#include "platform/error.h"
#include "platform/files.h"
#include "startup.h"
#include "win32host/system_runtime.h"
#include "win32host/webview.h"
#include "win32host/window.h"

namespace {

int startup_failed(const std::string& description) {
  std::fprintf(stderr, "%s%s\n", sarvex::kLaunchErrorLead, description.c_str());
  return sarvex::kStartupFailedExit;
}

int run_message_loop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got < 0 ? sarvex::kStartupFailedExit : static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  namespace webview2 = sarvex::webview2;
  namespace win32host = sarvex::win32host;
  // Per-monitor DPI aware before any window exists: the window is told of each monitor's scale
  // (WM_DPICHANGED) and keeps its logical sizes, rather than being stretched as a bitmap. The second
  // version (Windows 10 1703) also scales the title bar; before it, the first.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  // The journal of writes in flight belongs to this program (a test build has its own identifier).
  sarvex::platform::set_journal_identifier(sarvex::make_host_config().identifier);
  // Before the engine starts, so that neither it nor its browser process sees them.
  for (const std::string& refused : webview2::refuse_engine_environment()) {
    std::fprintf(stderr, "sarvex: %s is not passed on to the webview\n", refused.c_str());
  }
  const auto runtime = webview2::find_system_runtime();
  if (!runtime) return startup_failed(runtime.error());
  const auto loaded = webview2::load_runtime(*runtime);
  if (!loaded) return startup_failed(loaded.error());
  // The engine's objects live in the UI thread's single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    return startup_failed("COM cannot be initialised on the UI thread");
  }

  const sarvex::HostConfig config = sarvex::make_host_config();
  const sarvex::WindowSettings& settings = config.window;
  std::unique_ptr<win32host::Webview> webview;
  int setup_exit = 0;
  const HWND window = win32host::create_main_window(
      instance, settings,
      {.resized = [&](HWND, RECT client) { if (webview) webview->resize(client); },
       .activated = [&] { if (webview) webview->focus_page(); },
       .moved = [&] { if (webview) webview->window_moved(); },
       .destroyed = [&] { PostQuitMessage(setup_exit); },
       .reply_posted = [&](const std::string& json, std::uint64_t document, std::uint64_t frame) {
         if (webview) webview->deliver_reply(json, document, frame);
       },
       .close_requested = [&] { return webview && webview->close_requested(); }});
  if (!window) {
    return startup_failed("the main window cannot be created: " +
                          sarvex::platform::system_error_text(sarvex::platform::SysError::os(static_cast<int>(GetLastError()))));
  }
  webview = std::make_unique<win32host::Webview>(window, config, [&](const std::string& description) {
    std::fprintf(stderr, "Failed to setup app: %s\n", description.c_str());
    setup_exit = sarvex::kStartupFailedExit;
    DestroyWindow(window);
  });
  if (settings.visible) ShowWindow(window, SW_SHOWNORMAL);
  // The window is shown: what killed writes left is settled meanwhile, in the background; at exit
  // the settling stops after the entry at hand.
  const std::jthread recovery([](std::stop_token stop) {
    (void)sarvex::platform::recover_interrupted_writes([&stop] { return stop.stop_requested(); });
  });
  webview->start(*loaded, win32host::webview_data_folder(config.identifier));
  const int exit_code = run_message_loop();
  webview.reset();
  CoUninitialize();
  return exit_code;
}
