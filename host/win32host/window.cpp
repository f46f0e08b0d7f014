#include "win32host/window.h"

#include <dwmapi.h>
#include <ole2.h>  // RevokeDragDrop

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>
#include <string>

#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace {

constexpr wchar_t kWindowClass[] = L"VelkrandSarvexMain";
constexpr DWORD kExStyle = 0;
constexpr UINT kReplyMessage = WM_APP + 1;  // lParam: a PostedReply the receiver owns
constexpr UINT kTaskMessage = WM_APP + 2;   // lParam: a PostedTask the receiver owns

struct PostedReply {
  std::string json;
  std::uint64_t document;
  std::uint64_t frame = 0;
};

using PostedTask = std::function<void()>;

// The frame the settings ask for: a title bar with the system menu and its close button, a sizing
// border while resizable, the minimize and maximize buttons while the window offers them.
DWORD frame_style(const WindowSettings& settings) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  if (settings.resizable) style |= WS_THICKFRAME;
  if (settings.minimizable) style |= WS_MINIMIZEBOX;
  if (settings.maximizable) style |= WS_MAXIMIZEBOX;
  return style;
}

struct WindowState {
  Size min_inner;  // in logical pixels
  UINT dpi;        // of the monitor the window is on
  DWORD style;     // the frame's, as created
  MainWindowEvents events;
};

// The outer size of a window with the frame `style` whose client area is the given logical size at
// the given DPI.
SIZE outer_size(Size inner, UINT dpi, DWORD style) {
  RECT rect{0, 0, static_cast<LONG>(std::lround(inner.width * dpi / 96.0)),
            static_cast<LONG>(std::lround(inner.height * dpi / 96.0))};
  AdjustWindowRectExForDpi(&rect, style, FALSE, kExStyle, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The outer size that gives `window` a client area of `inner` logical pixels at `dpi`, with the
// frame the window has now; as the system computes the frame at `dpi` while the window has no
// client area yet. The frame's own scale changes only once the window is resized on the new
// monitor, and some systems keep it: the frame measured is the one the size goes with.
SIZE outer_size_of(HWND window, Size inner, UINT dpi, DWORD style) {
  RECT outer, client;
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
    return outer_size(inner, dpi, style);
  }
  return SIZE{outer.right - outer.left - client.right + static_cast<LONG>(std::lround(inner.width * dpi / 96.0)),
              outer.bottom - outer.top - client.bottom + static_cast<LONG>(std::lround(inner.height * dpi / 96.0))};
}

// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 on), newer than the toolchain's headers.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Whether the user has the apps dark (AppsUseLightTheme 0); light where the system has no such
// setting.
bool apps_dark() {
  DWORD light = 1, size = sizeof light;
  const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// The title bar drawn light or dark as the user's apps are (the window's table asks it to follow
// the system); an older system without the attribute keeps its own.
void follow_apps_theme(HWND window) {
  const BOOL dark = apps_dark();
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}

// Frees the replies and tasks still queued for a window that goes: dropped, not run (a task's
// held engine event is completed as it is freed).
void drop_posted(HWND window) {
  MSG posted;
  while (PeekMessageW(&posted, window, kReplyMessage, kTaskMessage, PM_REMOVE)) {
    if (posted.message == kReplyMessage) delete reinterpret_cast<PostedReply*>(posted.lParam);
    if (posted.message == kTaskMessage) delete reinterpret_cast<PostedTask*>(posted.lParam);
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO:
      if (state) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE min_outer = outer_size_of(window, state->min_inner, state->dpi, state->style);
        limits->ptMinTrackSize = POINT{min_outer.cx, min_outer.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // Moved onto a monitor of another scale: the inner size keeps its logical pixels, at the
      // place the system suggests.
      if (state) {
        const UINT dpi = HIWORD(wparam);
        RECT client;
        GetClientRect(window, &client);
        const Size logical{std::round(client.right * 96.0 / state->dpi),
                           std::round(client.bottom * 96.0 / state->dpi)};
        state->dpi = dpi;
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        const POINT corner{suggested->left, suggested->top};
        // Sized with the frame of the new scale, then once more with the frame the window has then.
        const SIZE scaled = outer_size(logical, dpi, state->style);
        SetWindowPos(window, nullptr, corner.x, corner.y, scaled.cx, scaled.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        const SIZE measured = outer_size_of(window, logical, dpi, state->style);
        if (measured.cx != scaled.cx || measured.cy != scaled.cy) {
          SetWindowPos(window, nullptr, 0, 0, measured.cx, measured.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        }
        return 0;
      }
      break;
    case WM_SIZE:
      if (state && state->events.resized) {
        RECT client;
        GetClientRect(window, &client);
        state->events.resized(window, client);
      }
      return 0;
    case WM_ACTIVATE:
      // The system gives the keyboard to the window itself; the page takes it once told.
      if (LOWORD(wparam) != WA_INACTIVE && state && state->events.activated) {
        DefWindowProcW(window, message, wparam, lparam);
        state->events.activated();
        return 0;
      }
      break;
    case WM_SETTINGCHANGE:
      // The system names the theme's change "ImmersiveColorSet".
      if (lparam && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        follow_apps_theme(window);
      }
      break;
    case WM_MOVE:
      if (state && state->events.moved) state->events.moved();
      return 0;
    case kReplyMessage: {
      const std::unique_ptr<PostedReply> reply(reinterpret_cast<PostedReply*>(lparam));
      if (state && state->events.reply_posted) state->events.reply_posted(reply->json, reply->document, reply->frame);
      return 0;
    }
    case kTaskMessage: {
      const std::unique_ptr<PostedTask> task(reinterpret_cast<PostedTask*>(lparam));
      (*task)();
      return 0;
    }
    case WM_CLOSE:
      if (state && state->events.close_requested && state->events.close_requested()) return 0;
      break;
    case WM_DESTROY:
      RevokeDragDrop(window);  // a drop target registered on the window goes with it (none: no effect)
      break;
    case WM_NCDESTROY:
      drop_posted(window);
      if (state) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        const std::unique_ptr<WindowState> owned(state);
        if (owned->events.destroyed) owned->events.destroyed();
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void post_reply(HWND window, std::string json, std::uint64_t document, std::uint64_t frame) {
  auto reply = std::make_unique<PostedReply>(PostedReply{std::move(json), document, frame});
  if (PostMessageW(window, kReplyMessage, 0, reinterpret_cast<LPARAM>(reply.get()))) reply.release();
}

void post_task(HWND window, std::function<void()> task) {
  auto posted = std::make_unique<PostedTask>(std::move(task));
  if (PostMessageW(window, kTaskMessage, 0, reinterpret_cast<LPARAM>(posted.get()))) posted.release();
}

RECT centred_on(const RECT& work_area, SIZE outer) {
  const LONG width = work_area.right - work_area.left, height = work_area.bottom - work_area.top;
  const LONG left = work_area.left + std::max(0L, (width - outer.cx) / 2);
  const LONG top = work_area.top + std::max(0L, (height - outer.cy) / 2);
  return RECT{left, top, left + outer.cx, top + outer.cy};
}

HWND create_main_window(HINSTANCE instance, const WindowSettings& settings, MainWindowEvents events) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIconId));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

  RECT work_area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_area, 0);
  const UINT dpi = GetDpiForSystem();
  const DWORD style = frame_style(settings);
  const RECT placed = centred_on(work_area, outer_size(settings.inner_size, dpi, style));
  auto state = std::make_unique<WindowState>(WindowState{settings.min_inner_size, dpi, style, std::move(events)});
  const HWND window = CreateWindowExW(kExStyle, kWindowClass, wide(settings.title).c_str(), style, placed.left,
                                      placed.top, placed.right - placed.left, placed.bottom - placed.top, nullptr,
                                      nullptr, instance, state.get());
  if (!window) return nullptr;
  state.release();  // owned by the window from now on, freed at WM_NCDESTROY
  follow_apps_theme(window);
  return window;
}

}  // namespace sarvex::win32host
