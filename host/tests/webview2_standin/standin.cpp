// A stand-in for the WebView2 engine, for the tests only: installed where the platform's loader
// finds the Evergreen runtime, it implements the declared interfaces far enough for the program to
// run end to end. It shows no page: it writes what the program asked of it, one line per request,
// to the file named by SARVEX_STANDIN_LOG, and completes the engine's asynchronous steps from the
// caller's message loop as the engine does. Once navigated, it reads the lines a test appends to
// the file named by SARVEX_STANDIN_CONTROL and acts as the engine would:
//   message SOURCE_URI JSON   a document at SOURCE_URI posts the message JSON
//   message-files SOURCE_URI JSON   it posts JSON with the File objects of the page's last drop
//                             (chrome.webview.postMessageWithAdditionalObjects)
//   show URI                  the webview now shows URI (a navigation: its content starts loading)
//   request URI               the page asks for URI: a resource request through the filters the
//                             program set; what it answered is written as "response JSON"
//   fail STATUS               the navigation to the page shown fails with that web error status
//   httperror CODE            the site answers the navigation with the HTTP status CODE: the site's
//                             own error page is shown, and the navigation completes unsuccessfully
//   download URI NAME         the main document navigates to URI, whose answer is a file the engine
//                             downloads under the suggested NAME
//   frame-download FRAME URI NAME   the frame navigates to URI, whose answer is a download
//   crash KIND                one of the engine's processes stops (a process-failed kind); with 0
//                             the browser process itself: the webview and its controller are
//                             closed ("browser-exited"), and control lines for the engine do
//                             nothing until the program navigates a new webview
//   newwindow USER URI        the page asks for a new window on URI, by the user's gesture (1) or not
//   unsaved 1|0               the page has (or no longer has) a leave-page handler that keeps it:
//                             a navigation asks the program first
//   loading                   the page shown is still loading: the next navigation first ends
//                             that load as cancelled
//   navigation URI            the page (or a file dropped on it) starts a navigation to URI: the
//                             program may cancel it ("cancelled URI"), else it goes on
//   frame NAME URI            the page gets a frame, reported to the program, which navigates to
//                             URI: its document request goes through the filters as a frame's
//                             (answered by the program, or by the network: "frame-shown NAME URI
//                             program|network") and runs the scripts added at document creation
//   frame-in PARENT NAME URI  a frame NAME is made inside the frame PARENT (reported by PARENT's
//                             own FrameCreated, not the webview's) and navigates to URI as above
//   frame-message NAME SOURCE_URI JSON   the frame's document at SOURCE_URI posts JSON
//   frame-message-files NAME SOURCE_URI JSON   it posts JSON with the File objects of the page's
//                             last drop (which a frame may have got from the page, or by a drop
//                             of its own)
//   frame-navigate NAME URI   the frame navigates to URI (the program may cancel it: "frame-cancelled")
//                             and shows the document it gets
//   frame-pending NAME URI    the frame starts navigating to URI ("frame-pending NAME URI" unless
//                             cancelled); the frame keeps its document until "frame-answered NAME",
//                             when the answer comes and the new document is shown
//   frame-gone NAME           the frame is removed from the page
//   origin                    records where the main window's client area starts on the screen
//   theme light|dark          the user switches the system's apps to light or dark: the setting
//                             changes and the system tells the windows (WM_SETTINGCHANGE)
//   dpichanged DPI            the main window is moved onto a monitor of that DPI: the system's
//                             WM_DPICHANGED, then "client WIDTHxHEIGHT" of the window's client area
//   windows                   records the program's other windows (dialogs): title and owner,
//                             and whether the main window takes input; "windows-end" ends it
//   children                  records what the program shows inside the main window itself
//                             ("child class=... text=... rect=... focused=... enabled=...";
//                             "children-end")
//   environment-fails         the next environment the program asks for cannot be made (E_FAIL)
//   dialogtext TITLE          records the texts the program's other windows titled TITLE show
//   scriptdialog KIND URI MESSAGE[\tDEFAULT]   a document at URI opens a script dialog of that
//                             kind (0 alert, 1 confirm, 2 prompt) with MESSAGE (and a prompt's
//                             default text); the program's answer is written as "scriptdialog-answer"
// Drags over the page are the engine's (PageDropTarget): "page-drag refused" while external drop is
// off, else "page-drag enter X Y files=N", "page-drag over X Y", "page-drag leave" and
// "page-drag drop X Y files=N", as the page's document gets them.
// A web message the program posts is delivered from the caller's message loop, and dropped
// ("reply-dropped", "frame-reply-dropped") when its document was replaced meanwhile. What the
// program hands the desktop's handlers is recorded, with whether one of the engine's callbacks was
// running then ("shell-open URI in-callback=1|0").
// Every navigation completes, successfully, unless the program's answer to the leave-page
// question keeps the page. A navigation that ends unsuccessfully is recorded as "completed".
#include <windows.h>
#include <dwmapi.h>
#include <ole2.h>
#include <shellapi.h>  // DragQueryFileW
#include <shlobj.h>    // SHGetKnownFolderPath

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <cctype>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com.h"
#include "win32host/webview2_api.h"

namespace {

using namespace sarvex::webview2;
namespace com = sarvex::com;

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

// Line breaks written as \n, so that a script stays on its line of the record.
std::string one_line(std::string text) {
  for (size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos;) text.replace(at, 1, "\\n");
  return text;
}

void record(const char* format, ...) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("SARVEX_STANDIN_LOG", path, MAX_PATH)) return;
  FILE* file = std::fopen(path, "ab");
  if (!file) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// The engine's later steps, run from the caller's message loop through a thread timer.
std::deque<std::function<void()>> later;

void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  while (!later.empty()) {
    auto step = std::move(later.front());
    later.pop_front();
    step();
  }
}

void post(std::function<void()> step) {
  later.push_back(std::move(step));
  SetTimer(nullptr, 0, 0, run_later);
}

std::wstring wide(const std::string& utf8_text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8_text.c_str(), -1, nullptr, 0);
  std::wstring text(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_text.c_str(), -1, text.data(), size);
  text.pop_back();
  return text;
}

// A copy the caller frees with CoTaskMemFree, as the engine hands out strings.
LPWSTR engine_string(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A JSON string of UTF-8 text.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The engine's resource filters: "*" stands for any run of characters.
bool matches_filter(const wchar_t* pattern, const wchar_t* uri) {
  if (*pattern == L'*') return matches_filter(pattern + 1, uri) || (*uri && matches_filter(pattern, uri + 1));
  if (!*pattern) return !*uri;
  return *pattern == *uri && matches_filter(pattern + 1, uri + 1);
}

// The origin of a URL as the engine compares them: scheme and host, lower case, with the port,
// without user name or password.
std::string origin_of(const std::string& uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string::npos) return {};
  const size_t authority = scheme_end + 3;
  std::string host = uri.substr(authority, uri.find_first_of("/?#", authority) - authority);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  std::string origin = uri.substr(0, authority) + host;
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

#define STANDIN_UNUSED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// The reference: once a webview is closed (by Close, or with its browser process gone), every
// method of it and of its controller fails with this, and none of the program's handlers runs again.
const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// An event the program may follow: add_NAME and remove_NAME register and remove its handler with
// `listener`, and fail as a closed webview's methods do while `closed` holds.
#define STANDIN_EVENT(name, Handler, listener, closed)                                             \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    if (closed) return kClosed;                                                                    \
    return listener.add(handler, token);                                                           \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                 \
    return closed ? kClosed : listener.remove(token);                                              \
  }

// A webview's page settings, one set whatever object the program reads them through; a new
// webview starts from the defaults.
struct PageSettings {
  bool dev_tools = true;     // the reference: AreDevToolsEnabled defaults to TRUE
  bool browser_keys = true;  // the reference: AreBrowserAcceleratorKeysEnabled defaults to TRUE
};

// The settings answer for each of their versions up to the third.
class Settings final : public com::Object<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
 public:
  explicit Settings(PageSettings* kept) : kept_(kept) {}
#define STANDIN_SETTING(name, kept)                            \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = TRUE;                                             \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    record("setting " #name " %d", value ? 1 : 0);             \
    kept;                                                      \
    return S_OK;                                               \
  }
  STANDIN_SETTING(IsScriptEnabled, )
  STANDIN_SETTING(IsWebMessageEnabled, )
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, )
  STANDIN_SETTING(IsStatusBarEnabled, )
  STANDIN_SETTING(AreDevToolsEnabled, kept_->dev_tools = value)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, )
  STANDIN_SETTING(AreHostObjectsAllowed, )
  STANDIN_SETTING(IsZoomControlEnabled, )
  STANDIN_UNUSED(get_UserAgent, LPWSTR*)
  STANDIN_UNUSED(put_UserAgent, LPCWSTR)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, kept_->browser_keys = value)
#undef STANDIN_SETTING

 private:
  PageSettings* kept_;
};

// The window the engine shows the page in: a child of the program's window covering the webview's
// bounds, as the engine's own are. It takes the keyboard when the program moves the focus to the
// webview; the keys it gets are the page's, or the browser's own shortcuts while its webview's
// settings (GWLP_USERDATA) have them on.
LRESULT CALLBACK page_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto* page_settings = reinterpret_cast<const PageSettings*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if ((message != WM_KEYDOWN && message != WM_SYSKEYDOWN) || !page_settings) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  const auto key = static_cast<UINT>(wparam);
  if (key == VK_CONTROL || key == VK_SHIFT || key == VK_MENU) return 0;
  if (alt && key == VK_F4) {  // the system's own: the window the engine is hosted in closes
    PostMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  // The reference: with browser accelerator keys off, F12 and Ctrl+Shift+I (DevTools), F5 and
  // Ctrl+R (reload) and the back and forward keys do nothing; with DevTools off, nothing opens them.
  const bool dev_tools_key = key == VK_F12 || (ctrl && shift && key == 'I');
  const bool browser_key = dev_tools_key || key == VK_F5 || (ctrl && key == 'R') || (alt && (key == VK_LEFT || key == VK_RIGHT));
  if (browser_key && page_settings->browser_keys) {
    if (!dev_tools_key) record("browser-key %s", key == VK_F5 || key == 'R' ? "reload" : key == VK_LEFT ? "back" : "forward");
    else if (page_settings->dev_tools) record("devtools-opened");
    return 0;
  }
  record("page-key %u", key);
  return 0;
}

HWND new_page_window(HWND parent) {
  static const ATOM registered = [] {
    WNDCLASSEXW page_class{};
    page_class.cbSize = sizeof page_class;
    page_class.lpfnWndProc = page_window_procedure;
    page_class.hInstance = GetModuleHandleW(nullptr);
    page_class.lpszClassName = L"StandinPageWindow";
    return RegisterClassExW(&page_class);
  }();
  if (!registered) return nullptr;
  RECT client;
  GetClientRect(parent, &client);
  return CreateWindowExW(0, L"StandinPageWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Drags over the page of the controller shown; each new controller starts them anew.
struct PageDrops {
  bool allow_external = true;        // the reference: AllowExternalDrop defaults to TRUE
  std::vector<std::wstring> dropped;  // the File objects of the page's last drop, by their paths
} page_drops;

// The files a drag carries (its CF_HDROP list): what the engine makes the page's File objects of.
std::vector<std::wstring> dragged_files(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  std::vector<std::wstring> files;
  if (!data || FAILED(data->GetData(&format, &medium))) return files;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1)));
    files.push_back(std::move(path));
  }
  ReleaseStgMedium(&medium);
  return files;
}

// The drop target the engine registers on its page window, which covers the webview: the drags
// over the page are the engine's, never the host window's, whose own target is only reached
// where no child window of the engine's lies. The reference: with AllowExternalDrop off, dragging
// from outside the webview and dropping into it is disallowed (the target stays registered and
// refuses). With it on, the page's document gets the drag as its DOM events ("page-drag ...", at
// client positions in CSS pixels), and at the drop the File objects of the dropped files. The
// page's own script is not run here: the document is taken to be one that takes drags of files,
// as a page does by cancelling dragover, so the engine offers the source a copy for those and
// nothing for other drags.
class PageDropTarget final : public com::Object<IDropTarget> {
 public:
  explicit PageDropTarget(HWND page) : page_(page) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    entered_ = page_drops.allow_external;
    if (!entered_) {
      record("page-drag refused");
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    files_ = dragged_files(data);
    const POINT at = position(point);
    record("page-drag enter %ld %ld files=%zu", at.x, at.y, files_.size());
    *effect = offered(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (!entered_) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    const POINT at = position(point);
    record("page-drag over %ld %ld", at.x, at.y);
    *effect = offered(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (std::exchange(entered_, false)) record("page-drag leave");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) override {
    if (!std::exchange(entered_, false)) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = offered(*effect);
    if (*effect == DROPEFFECT_NONE) return S_OK;
    page_drops.dropped = files_;
    const POINT at = position(point);
    record("page-drag drop %ld %ld files=%zu", at.x, at.y, files_.size());
    return S_OK;
  }

 private:
  DWORD offered(DWORD allowed) const {
    return !files_.empty() && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  // Where the pointer is in the page: the page window's client area, in CSS pixels at the
  // page's zoom of 100 %.
  POINT position(POINTL screen) const {
    POINT client{screen.x, screen.y};
    ScreenToClient(page_, &client);
    const UINT dpi = GetDpiForWindow(page_);
    if (dpi == 0 || dpi == 96) return client;
    return {MulDiv(client.x, 96, static_cast<int>(dpi)), MulDiv(client.y, 96, static_cast<int>(dpi))};
  }

  HWND page_;
  bool entered_ = false;
  std::vector<std::wstring> files_;
};

// A DOM File object a document posted: the engine gives the path of the file it stands for.
class PostedFile final : public com::Object<ICoreWebView2File> {
 public:
  explicit PostedFile(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
    *path = engine_string(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

class PostedObjects final : public com::Object<ICoreWebView2ObjectCollectionView> {
 public:
  explicit PostedObjects(const std::vector<std::wstring>& files) {
    for (const std::wstring& path : files) files_.push_back(com::make<PostedFile>(path));
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(files_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index >= files_.size()) return E_INVALIDARG;
    files_[index].copy_to(value);
    return S_OK;
  }

 private:
  std::vector<com::Ref<PostedFile>> files_;
};

// A message a document posted: with postMessage, or with postMessageWithAdditionalObjects and the
// File objects of `files` (the reference: the File type is what the additional objects hold).
class MessageArgs final
    : public com::Object<ICoreWebView2WebMessageReceivedEventArgs2, ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring json, std::vector<std::wstring> files = {})
      : source_(std::move(source)), json_(std::move(json)), files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = engine_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = engine_string(json_);
    return S_OK;
  }
  STANDIN_UNUSED(TryGetWebMessageAsString, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) override {
    *objects = com::make<PostedObjects>(files_).detach();
    return S_OK;
  }

 private:
  std::wstring source_, json_;
  std::vector<std::wstring> files_;
};

class Deferral final : public com::Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done_) std::exchange(done_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

class NavigationArgs final
    : public com::Object<ICoreWebView2NavigationCompletedEventArgs2, ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationArgs(bool success, int status, int http_status)
      : success_(success), status_(status), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) override {
    *status = static_cast<WebErrorStatus>(status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }
  // The engine's reference: the HTTP status of the navigation if it involved an HTTP request.
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    *status = http_status_;
    return S_OK;
  }

 private:
  bool success_;
  int status_, http_status_;
};

class StartingArgs final : public com::Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit StartingArgs(std::wstring uri) : uri_(std::move(uri)) {}
  bool cancelled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_string(uri_);
    return S_OK;
  }
  STANDIN_UNUSED(get_IsUserInitiated, BOOL*)
  STANDIN_UNUSED(get_IsRedirected, BOOL*)
  STANDIN_UNUSED(get_RequestHeaders, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class ProcessArgs final : public com::Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = static_cast<ProcessFailedKind>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

class NewWindowArgs final : public com::Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool by_user) : uri_(std::move(uri)), by_user_(by_user) {}
  bool handled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_string(uri_);
    return S_OK;
  }
  STANDIN_UNUSED(put_NewWindow, ICoreWebView2*)
  STANDIN_UNUSED(get_NewWindow, ICoreWebView2**)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = by_user_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  bool by_user_;
};

// A script dialog, the leave-page question by default: settled when the handler returns, or when
// it completes the deferral it took.
class DialogArgs final : public com::Object<ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  DialogArgs(std::wstring uri, std::function<void(bool accepted)> settled, ScriptDialogKind kind = kDialogBeforeUnload,
             std::wstring message = L"", std::wstring default_text = L"")
      : uri_(std::move(uri)), settled_(std::move(settled)), kind_(kind), message_(std::move(message)),
        default_text_(std::move(default_text)) {}
  bool deferred = false;
  std::wstring result_text;
  void settle() {
    if (settled_) std::exchange(settled_, nullptr)(accepted_);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(ScriptDialogKind* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    *message = engine_string(message_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
    *text = engine_string(default_text_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    *text = engine_string(result_text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_text = text ? text : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    deferred = true;
    // The deferral holds the arguments, whose result is read once it completes.
    *deferral = com::make<Deferral>([self = com::Ref<DialogArgs>::keep(this)] { self->settle(); }).detach();
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::function<void(bool)> settled_;
  ScriptDialogKind kind_;
  std::wstring message_, default_text_;
  bool accepted_ = false;
};

class DownloadOperation final : public com::Object<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  STANDIN_UNUSED(add_BytesReceivedChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_BytesReceivedChanged, EventRegistrationToken)
  STANDIN_UNUSED(add_EstimatedEndTimeChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_EstimatedEndTimeChanged, EventRegistrationToken)
  STANDIN_UNUSED(add_StateChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_StateChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

// The user's Downloads folder, where the engine saves a download by default.
std::wstring downloads_folder() {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder))) return L"C:\\";
  std::wstring path(folder);
  CoTaskMemFree(folder);
  return path;
}

// A download as the engine starts it: what the program decides in its DownloadStarting handler (or
// once it completes the deferral it took) is carried out.
class DownloadArgs final : public com::Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs(std::wstring uri, const std::wstring& suggested_name)
      : download_(com::make<DownloadOperation>(uri)), uri_(std::move(uri)),
        // The reference: ResultFilePath starts as the default download folder and the suggested name.
        path_(downloads_folder() + L"\\" + suggested_name) {}
  bool deferred = false;

  // Cancel: no download and no dialog, whatever Handled says; Handled: the engine's own download
  // UI is not shown and the file goes to ResultFilePath; neither: the engine saves the file itself
  // in the default folder, asking nobody.
  void carry_out() {
    if (cancel_) {
      record("download-cancelled %s", utf8(uri_.c_str()).c_str());
      return;
    }
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string content = "downloaded from " + utf8(uri_.c_str());
    DWORD written = 0;
    const bool saved = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    record("%s %s%s", handled_ ? "download-saved" : "download-saved-unasked", utf8(path_.c_str()).c_str(),
           saved ? "" : " (not written)");
  }

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** download) override {
    download_.copy_to(download);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = engine_string(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    path_ = path ? path : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    deferred = true;
    *deferral = com::make<Deferral>([self = com::Ref<DownloadArgs>::keep(this)] { self->carry_out(); }).detach();
    return S_OK;
  }

 private:
  com::Ref<DownloadOperation> download_;
  std::wstring uri_, path_;
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

// What the environment makes of a response; the stand-in reads it back as the engine would.
class Response final : public com::Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(com::Ref<IStream>::keep(content)), status_(status), reason_(std::move(reason)),
        headers_(std::move(headers)) {}

  // The response as one line of JSON: status, reason, headers and the body's bytes in hex.
  std::string described() const {
    std::string body;
    if (content_) {
      const LARGE_INTEGER start{};
      content_->Seek(start, STREAM_SEEK_SET, nullptr);
      unsigned char chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &got)) && got > 0) {
        for (ULONG i = 0; i < got; ++i) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", chunk[i]);
          body += hex;
        }
      }
    }
    return "{\"status\":" + std::to_string(status_) + ",\"reason\":" + json_text(utf8(reason_.c_str())) +
           ",\"headers\":" + json_text(utf8(headers_.c_str())) + ",\"body\":\"" + body + "\"}";
  }

 private:
  com::Ref<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

class ResourceRequest final : public com::Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_string(uri_);
    return S_OK;
  }
  STANDIN_UNUSED(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = engine_string(L"GET");
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class ResourceArgs final : public com::Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri) : request_(com::make<ResourceRequest>(std::move(uri))) {}
  const Response* response() const { return static_cast<const Response*>(response_.get()); }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_.copy_to(request);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    response_.copy_to(response);
    return S_OK;
  }
  // Only responses of this stand-in's environment reach here.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = com::Ref<ICoreWebView2WebResourceResponse>::keep(response);
    return S_OK;
  }

 private:
  com::Ref<ResourceRequest> request_;
  com::Ref<ICoreWebView2WebResourceResponse> response_;
};

// How many of the program's handlers (event and completion handlers) are running. The reference
// (threading model): callbacks run serially and must not run a nested message loop or modal UI;
// what may block or show a box is to run once the handler has returned.
int program_callbacks = 0;

// Marks the program's handler as running for as long as it lives.
class InProgramCallback {
 public:
  InProgramCallback() { ++program_callbacks; }
  ~InProgramCallback() { --program_callbacks; }
  InProgramCallback(const InProgramCallback&) = delete;
  InProgramCallback& operator=(const InProgramCallback&) = delete;
};

// An event's one handler, as the program registered it. The reference: remove_X removes the
// handler that add_X registered with the token it gave.
template <typename Handler>
class Listener {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    handler_ = com::Ref<Handler>::keep(handler);
    *token = token_ = ++last_token_;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    if (token == token_) reset();
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    // Held while it runs: the program may let go of it meanwhile.
    const com::Ref<Handler> handler = handler_;
    if (!handler) return;
    const InProgramCallback running;
    handler->Invoke(args...);
  }
  bool has_handler() const { return static_cast<bool>(handler_); }
  void reset() { handler_.reset(); }

 private:
  com::Ref<Handler> handler_;
  EventRegistrationToken token_ = 0, last_token_ = 0;
};

class Frame;

class FrameCreatedArgs final : public com::Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(com::Ref<ICoreWebView2Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    frame_.copy_to(frame);
    return S_OK;
  }

 private:
  com::Ref<ICoreWebView2Frame> frame_;
};

// A frame of the page, or of a frame. Its replies are recorded under the test's name for it. It
// answers for each of its versions up to the seventh.
class Frame final : public com::Object<ICoreWebView2Frame7, ICoreWebView2Frame6, ICoreWebView2Frame5,
                                       ICoreWebView2Frame4, ICoreWebView2Frame3, ICoreWebView2Frame2,
                                       ICoreWebView2Frame> {
 public:
  explicit Frame(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  std::string awaited;  // the URI of a navigation started whose answer has not come yet

  // A navigation of the frame asks the frame's handlers too (after the webview's, on the same
  // arguments).
  void navigation_starting(StartingArgs* args) { navigating_.raise(static_cast<ICoreWebView2Frame*>(this), args); }
  // The frame's new document, answered by the program or by the network, commits: the reference
  // raises the frame's ContentLoading before any of its content loads, the scripts added at
  // document creation included, which then run in it.
  void show(const std::string& uri, const char* answered_by, const std::vector<std::string>& scripts) {
    ++document_;
    content_loading_.raise(static_cast<ICoreWebView2Frame*>(this), static_cast<IUnknown*>(nullptr));
    record("frame-shown %s %s %s", name_.c_str(), uri.c_str(), answered_by);
    for (const std::string& script : scripts) record("frame-script %s %s", name_.c_str(), one_line(script).c_str());
  }
  // The reference: a frame's FrameCreated is raised for the frames created directly inside it.
  void child_created(Frame* child) {
    const auto args = com::make<FrameCreatedArgs>(com::Ref<ICoreWebView2Frame>::keep(child));
    children_.raise(static_cast<ICoreWebView2Frame*>(this), args.get());
  }
  void post(const std::string& source, const std::string& json, std::vector<std::wstring> files = {}) {
    messages_.raise(static_cast<ICoreWebView2Frame*>(this),
                    com::make<MessageArgs>(wide(source), wide(json), std::move(files)).get());
  }
  void remove() {
    gone_.raise(static_cast<ICoreWebView2Frame*>(this), static_cast<IUnknown*>(nullptr));
    close();
  }
  // Gone with its webview: no handler of the program's runs again.
  void close() {
    destroyed_ = true;
    navigating_.reset();
    content_loading_.reset();
    messages_.reset();
    children_.reset();
    gone_.reset();
  }

  STANDIN_UNUSED(get_Name, LPWSTR*)
  STANDIN_UNUSED(add_NameChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_NameChanged, EventRegistrationToken)
  STANDIN_UNUSED(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32, LPCWSTR*)
  STANDIN_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
  STANDIN_EVENT(Destroyed, ICoreWebView2FrameDestroyedEventHandler, gone_, false)
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override {
    *destroyed = destroyed_;
    return S_OK;
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2FrameNavigationStartingEventHandler, navigating_, false)
  STANDIN_EVENT(ContentLoading, ICoreWebView2FrameContentLoadingEventHandler, content_loading_, false)
  STANDIN_UNUSED(add_NavigationCompleted, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_NavigationCompleted, EventRegistrationToken)
  STANDIN_UNUSED(add_DOMContentLoaded, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_DOMContentLoaded, EventRegistrationToken)
  STANDIN_UNUSED(ExecuteScript, LPCWSTR, IUnknown*)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (destroyed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // as the engine answers for a removed frame
    // The reference: the message is sent asynchronously, and not at all if the frame navigates first.
    ::post([self = com::Ref<Frame>::keep(this), text = utf8(json), posted_to = document_] {
      const bool gone = self->destroyed_ || posted_to != self->document_;
      record("frame-reply%s %s %s", gone ? "-dropped" : "", self->name_.c_str(), text.c_str());
    });
    return S_OK;
  }
  STANDIN_UNUSED(PostWebMessageAsString, LPCWSTR)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2FrameWebMessageReceivedEventHandler, messages_, false)
  STANDIN_UNUSED(add_PermissionRequested, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_PermissionRequested, EventRegistrationToken)
  STANDIN_UNUSED(PostSharedBufferToScript, IUnknown*, int, LPCWSTR)
  STANDIN_UNUSED(get_FrameId, UINT32*)
  STANDIN_UNUSED(add_ScreenCaptureStarting, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_ScreenCaptureStarting, EventRegistrationToken)
  STANDIN_EVENT(FrameCreated, ICoreWebView2FrameChildFrameCreatedEventHandler, children_, false)

 private:
  std::string name_;
  bool destroyed_ = false;
  unsigned document_ = 0;  // counts the documents the frame has shown
  Listener<ICoreWebView2FrameNavigationStartingEventHandler> navigating_;
  Listener<ICoreWebView2FrameContentLoadingEventHandler> content_loading_;
  Listener<ICoreWebView2FrameWebMessageReceivedEventHandler> messages_;
  Listener<ICoreWebView2FrameChildFrameCreatedEventHandler> children_;
  Listener<ICoreWebView2FrameDestroyedEventHandler> gone_;
};

HWND main_window = nullptr;  // the window the program gave the engine

// The program's visible top-level windows besides the main one, with their owners.
// Where the main window's client area, which the webview fills, starts on the screen.
void record_client_origin() {
  POINT origin{0, 0};
  ClientToScreen(main_window, &origin);
  record("origin %ld %ld", origin.x, origin.y);
}

// The system moves the main window onto a monitor of `dpi`. The reference: only the windows of a
// per-monitor DPI aware process get WM_DPICHANGED, with a suggested rectangle (here the window's
// own, scaled from its corner); the others are scaled by the system as bitmaps.
void move_to_monitor_of(UINT dpi) {
  static UINT current = GetDpiForWindow(main_window);
  const bool per_monitor = AreDpiAwarenessContextsEqual(GetWindowDpiAwarenessContext(main_window),
                                                        DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) ||
                           AreDpiAwarenessContextsEqual(GetWindowDpiAwarenessContext(main_window),
                                                        DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (per_monitor && dpi != current) {
    RECT outer;
    GetWindowRect(main_window, &outer);
    RECT suggested{outer.left, outer.top, outer.left + MulDiv(outer.right - outer.left, dpi, current),
                   outer.top + MulDiv(outer.bottom - outer.top, dpi, current)};
    current = dpi;
    SendMessageW(main_window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }
  RECT client;
  GetClientRect(main_window, &client);
  record("client %ldx%ld", client.right, client.bottom);
}

// The user switches the apps' theme. The reference: the setting is AppsUseLightTheme under the
// Personalize key, and its change is broadcast as WM_SETTINGCHANGE naming "ImmersiveColorSet".
void switch_theme(const std::string& theme) {
  const DWORD light = theme == "light" ? 1 : 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                  L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  SendMessageW(main_window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
}

void record_windows() {
  record("windows main_enabled=%d", IsWindowEnabled(main_window) ? 1 : 0);
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (window == main_window || process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
        wchar_t title[256] = L"";
        GetWindowTextW(window, title, 256);
        const HWND owner = GetWindow(window, GW_OWNER);
        record("dialog title=%s owner=%s", utf8(title).c_str(), !owner ? "none" : owner == main_window ? "main" : "other");
        return TRUE;
      },
      0);
  record("windows-end");  // the record is whole
}

// The texts of the static controls of the program's other windows titled `title` (a message box's
// message, a prompt's question), joined by " | ".
void record_dialog_texts(const std::string& title) {
  struct Search {
    std::string title, texts;
  } search{title, ""};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& found = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t text[256] = L"";
        GetWindowTextW(window, text, 256);
        if (window == main_window || process != GetCurrentProcessId() || !IsWindowVisible(window) ||
            utf8(text) != found.title) {
          return TRUE;
        }
        EnumChildWindows(
            window,
            [](HWND child, LPARAM texts) -> BOOL {
              wchar_t kind[32] = L"", shown[1024] = L"";
              GetClassNameW(child, kind, 32);
              GetWindowTextW(child, shown, 1024);
              auto& joined = *reinterpret_cast<std::string*>(texts);
              if (_wcsicmp(kind, L"Static") == 0 && *shown) joined += (joined.empty() ? "" : " | ") + utf8(shown);
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&found.texts));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  record("dialog-text title=%s text=%s", title.c_str(), one_line(search.texts).c_str());
}

// The visible windows inside the main window besides the stand-in's own page windows (what the
// program shows there itself), each with its class, text, place on the screen and whether it has
// the keyboard; "children-end" ends the record.
void record_children() {
  EnumChildWindows(
      main_window,
      [](HWND child, LPARAM) -> BOOL {
        wchar_t kind[64] = L"", text[1024] = L"";
        GetClassNameW(child, kind, 64);
        if (!IsWindowVisible(child) || std::wcscmp(kind, L"StandinPageWindow") == 0) return TRUE;
        GetWindowTextW(child, text, 1024);
        RECT place;
        GetWindowRect(child, &place);
        record("child class=%s text=%s rect=%ld,%ld,%ld,%ld focused=%d enabled=%d", utf8(kind).c_str(),
               one_line(utf8(text)).c_str(), place.left, place.top, place.right, place.bottom,
               GetFocus() == child ? 1 : 0, IsWindowEnabled(child) ? 1 : 0);
        return TRUE;
      },
      0);
  record("children-end");
}

// The first word of `text`, taken off it.
std::string take_word(std::string& text) {
  const size_t space = text.find(' ');
  std::string word = text.substr(0, space);
  text = space == std::string::npos ? "" : text.substr(space + 1);
  return word;
}

// Whether the next environment the program asks for cannot be made, as when the runtime cannot
// start ("environment-fails" in the test's control).
bool next_environment_fails = false;

// A line of the test's control that is for the system, not the engine: the user changes a setting,
// the window moves, or the test looks at the program's windows. Whether `verb` was one.
bool system_control(const std::string& verb, const std::string& line) {
  if (verb == "environment-fails") {
    next_environment_fails = true;
    record("environment-fails");
  } else if (verb == "origin") {
    record_client_origin();
  } else if (verb == "theme") {
    switch_theme(line);
  } else if (verb == "dpichanged") {
    move_to_monitor_of(static_cast<UINT>(std::atoi(line.c_str())));
  } else if (verb == "windows") {
    record_windows();
  } else if (verb == "dialogtext") {
    record_dialog_texts(line);
  } else if (verb == "children") {
    record_children();
  } else {
    return false;
  }
  return true;
}

class WebView;
WebView* navigated = nullptr;  // the webview whose test control is read, until it goes
void CALLBACK read_control(HWND, UINT, UINT_PTR, DWORD);

// The webview answers for each of its versions up to the fourth.
class WebView final : public com::Object<ICoreWebView2_4, ICoreWebView2_3, ICoreWebView2_2, ICoreWebView2> {
 public:
  ~WebView() override {
    if (navigated == this) navigated = nullptr;
  }

  // One line of the test's control file. A closed webview does nothing the engine would.
  void control(std::string line) {
    const std::string verb = take_word(line);
    if (system_control(verb, line)) return;
    if (closed_) {
      record("closed-webview %s", verb.c_str());
      return;
    }
    if (verb == "show") {
      record("shown %s", line.c_str());
      new_document(wide(line));
    } else if (verb == "message" || verb == "message-files") {
      const std::string source = take_word(line);
      const auto args = com::make<MessageArgs>(wide(source), wide(line), verb == "message" ? std::vector<std::wstring>{}
                                                                                            : page_drops.dropped);
      on_message_.raise(static_cast<ICoreWebView2*>(this), args.get());
    } else if (verb == "request") {
      resource_requested(wide(line));
    } else if (verb == "fail") {
      complete_navigation(false, std::atoi(line.c_str()));
    } else if (verb == "httperror") {
      // The reference: IsSuccess is false for a navigation whose HTTP server answered 4xx; the
      // answer's own page is what the webview shows, and no network error occurred.
      complete_navigation(false, kWebErrorUnknown, std::atoi(line.c_str()));
    } else if (verb == "download") {
      const std::string uri = take_word(line);
      start_download(uri, line);
      // The navigation that turned into a download ends unsuccessfully, CONNECTION_ABORTED, and
      // the page shown stays.
      complete_navigation(false, kWebErrorConnectionAborted, 200);
    } else if (verb == "crash" && std::atoi(line.c_str()) == kBrowserProcessExited) {
      browser_exited();
    } else if (verb == "crash") {
      const auto args = com::make<ProcessArgs>(std::atoi(line.c_str()));
      on_process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
    } else if (verb == "newwindow" && on_new_window_.has_handler()) {
      const auto args = com::make<NewWindowArgs>(wide(line.substr(2)), line.starts_with("1"));
      on_new_window_.raise(static_cast<ICoreWebView2*>(this), args.get());
      record("newwindow handled=%d", args->handled ? 1 : 0);
    } else if (verb == "navigation") {
      start_navigation(wide(line));
    } else if (verb == "loading") {
      loading_ = true;
      record("loading");
    } else if (verb == "unsaved") {
      unsaved_ = line == "1";
      record("unsaved %d", unsaved_ ? 1 : 0);
    } else if (verb == "scriptdialog") {
      script_dialog(line);
    } else if (verb.starts_with("frame")) {
      frame_control(verb, line);
    }
  }

  // The page is shown in `window`, which reads the keys by this webview's settings.
  void show_in(HWND window) {
    page_window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&page_settings_));
  }

  bool closed() const { return closed_; }

  // Closed by the program (its controller's Close): the reference says the webview releases the
  // program's handlers then.
  void close() {
    closed_ = true;
    release_handlers();
  }

  void frame_control(const std::string& verb, std::string line) {
    const std::string name = take_word(line);
    if (verb == "frame") {
      const auto frame = com::make<Frame>(name);
      frames_[name] = frame;
      // The reference: the webview's FrameCreated reports the main document's own frames; those
      // inside a frame come by that frame's FrameCreated.
      frame_created_.raise(static_cast<ICoreWebView2*>(this), com::make<FrameCreatedArgs>(frame).get());
      navigate_frame(frame.get(), line);
      return;
    }
    const auto found = frames_.find(name);
    if (found == frames_.end()) return;
    if (verb == "frame-in") {
      const std::string child_name = take_word(line);
      const auto child = com::make<Frame>(child_name);
      frames_[child_name] = child;
      found->second->child_created(child.get());
      navigate_frame(child.get(), line);
    } else if (verb == "frame-navigate") {
      navigate_frame(found->second.get(), line);
    } else if (verb == "frame-pending") {
      if (frame_navigation_allowed(found->second.get(), line)) {
        found->second->awaited = line;
        record("frame-pending %s %s", name.c_str(), line.c_str());
      }
    } else if (verb == "frame-answered" && !found->second->awaited.empty()) {
      show_in_frame(found->second.get(), std::exchange(found->second->awaited, ""));
    } else if (verb == "frame-download") {
      const std::string uri = take_word(line);
      if (frame_navigation_allowed(found->second.get(), uri)) start_download(uri, line);
    } else if (verb == "frame-message" || verb == "frame-message-files") {
      const std::string source = take_word(line);
      found->second->post(source, line, verb == "frame-message" ? std::vector<std::wstring>{} : page_drops.dropped);
    } else if (verb == "frame-gone") {
      found->second->remove();
      frames_.erase(found);
      record("frame-gone %s", name.c_str());
    }
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (closed_) return kClosed;
    *settings = com::make<Settings>(&page_settings_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed_) return kClosed;
    *uri = engine_string(shown_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return kClosed;
    static const bool reading = SetTimer(nullptr, 0, 50, read_control) != 0;  // the test's control, from now on
    (void)reading;
    navigated = this;
    leave_then(uri, [this, target = std::wstring(uri)] {
      record("navigate %s", utf8(target.c_str()).c_str());
      record("document-scripts %zu", document_scripts_.size());  // the scripts the new document runs
      new_document(target);
      post_completion();
    });
    return S_OK;
  }
  // A page given as text: the engine shows it as about:blank.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (closed_) return kClosed;
    leave_then(L"about:blank", [this, page = std::wstring(html)] {
      record("page %s", one_line(utf8(page.c_str())).c_str());
      new_document(L"about:blank");
      post_completion();
    });
    return S_OK;
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, on_navigation_starting_, closed_)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_, closed_)
  STANDIN_UNUSED(add_SourceChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_SourceChanged, EventRegistrationToken)
  STANDIN_UNUSED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_HistoryChanged, EventRegistrationToken)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, on_navigation_completed_, closed_)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, on_frame_navigation_starting_,
                closed_)
  STANDIN_UNUSED(add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_FrameNavigationCompleted, EventRegistrationToken)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, on_dialog_, closed_)
  STANDIN_UNUSED(add_PermissionRequested, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_PermissionRequested, EventRegistrationToken)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, on_process_failed_, closed_)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (closed_) return kClosed;
    record("script %s", one_line(utf8(script)).c_str());
    // The reference: the script is added asynchronously; documents created before its completion
    // handler runs may not run it.
    using Added = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
    post([self = com::Ref<WebView>::keep(this), handler = com::Ref<Added>::keep(handler), added = utf8(script)] {
      self->document_scripts_.push_back(added);
      if (handler && !self->closed_) {
        const InProgramCallback running;
        handler->Invoke(S_OK, L"1");
      }
    });
    return S_OK;
  }
  STANDIN_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown*) override {
    if (closed_) return kClosed;
    record("execute %s", one_line(utf8(script)).c_str());
    return S_OK;
  }
  STANDIN_UNUSED(CapturePreview, int, IStream*, IUnknown*)
  STANDIN_UNUSED(Reload)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (closed_) return kClosed;
    // The reference: the message is sent asynchronously, and not at all if a navigation occurs first.
    post([self = com::Ref<WebView>::keep(this), text = utf8(json), posted_to = document_] {
      record("%s %s", posted_to == self->document_ && !self->closed_ ? "reply" : "reply-dropped", text.c_str());
    });
    return S_OK;
  }
  STANDIN_UNUSED(PostWebMessageAsString, LPCWSTR)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, on_message_, closed_)
  STANDIN_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  STANDIN_UNUSED(get_BrowserProcessId, UINT32*)
  STANDIN_UNUSED(get_CanGoBack, BOOL*)
  STANDIN_UNUSED(get_CanGoForward, BOOL*)
  STANDIN_UNUSED(GoBack)
  STANDIN_UNUSED(GoForward)
  STANDIN_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  STANDIN_UNUSED(Stop)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, on_new_window_, closed_)
  STANDIN_UNUSED(add_DocumentTitleChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_DocumentTitleChanged, EventRegistrationToken)
  STANDIN_UNUSED(get_DocumentTitle, LPWSTR*)
  STANDIN_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  STANDIN_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
  STANDIN_UNUSED(OpenDevToolsWindow)
  STANDIN_UNUSED(add_ContainsFullScreenElementChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
  STANDIN_UNUSED(get_ContainsFullScreenElement, BOOL*)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, on_resource_, closed_)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
    if (closed_) return kClosed;
    record("filter %s %d", utf8(uri).c_str(), static_cast<int>(context));
    filters_.emplace_back(uri);
    return S_OK;
  }
  STANDIN_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, WebResourceContext)
  STANDIN_UNUSED(add_WindowCloseRequested, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_WindowCloseRequested, EventRegistrationToken)
  STANDIN_UNUSED(add_WebResourceResponseReceived, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_WebResourceResponseReceived, EventRegistrationToken)
  STANDIN_UNUSED(NavigateWithWebResourceRequest, IUnknown*)
  STANDIN_UNUSED(add_DOMContentLoaded, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_DOMContentLoaded, EventRegistrationToken)
  STANDIN_UNUSED(get_CookieManager, IUnknown**)
  STANDIN_UNUSED(get_Environment, ICoreWebView2Environment**)
  STANDIN_UNUSED(TrySuspend, IUnknown*)
  STANDIN_UNUSED(Resume)
  STANDIN_UNUSED(get_IsSuspended, BOOL*)
  STANDIN_UNUSED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, int)
  STANDIN_UNUSED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created_, closed_)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, on_download_, closed_)

 private:
  // The browser process ended. The reference: the webview moves to the Closed state, and
  // ProcessFailed tells the program so (BROWSER_PROCESS_EXITED); the process's windows go with it.
  void browser_exited() {
    record("browser-exited");
    closed_ = true;
    if (IsWindow(page_window_)) DestroyWindow(page_window_);
    on_process_failed_.raise(static_cast<ICoreWebView2*>(this), com::make<ProcessArgs>(kBrowserProcessExited).get());
    release_handlers();
  }

  void release_handlers() {
    on_navigation_starting_.reset();
    on_frame_navigation_starting_.reset();
    on_navigation_completed_.reset();
    on_dialog_.reset();
    on_process_failed_.reset();
    on_new_window_.reset();
    on_resource_.reset();
    on_download_.reset();
    frame_created_.reset();
    content_loading_.reset();
    on_message_.reset();
    for (auto& [name, frame] : frames_) frame->close();
  }

  // The main document is replaced: the new one starts loading.
  void new_document(std::wstring uri) {
    shown_ = std::move(uri);
    ++document_;
    content_loading_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
  }

  // The navigation completes from the caller's message loop, as the engine's do.
  void post_completion() {
    post([self = com::Ref<WebView>::keep(this)] {
      if (!self->closed_) self->complete_navigation(true, kWebErrorUnknown, 200);
    });
  }

  // `http_status`: 0 when the navigation got no HTTP answer (a network failure).
  void complete_navigation(bool success, int status, int http_status = 0) {
    if (!success) record("completed success=0 status=%d http=%d", status, http_status);
    if (!on_navigation_completed_.has_handler()) return;
    on_navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                   com::make<NavigationArgs>(success, status, http_status).get());
  }

  // Leaving a page with a leave-page handler that keeps it asks the program first; the
  // navigation goes on only if the program accepts.
  void leave_then(const wchar_t* target, std::function<void()> go) {
    if (std::exchange(loading_, false)) complete_navigation(false, kWebErrorOperationCanceled);
    if (!unsaved_ || !on_dialog_.has_handler()) {
      go();
      return;
    }
    record("dialog beforeunload %s", utf8(shown_.c_str()).c_str());
    const auto args = com::make<DialogArgs>(shown_, [this, go, to = utf8(target)](bool accepted) {
      record("left %d", accepted ? 1 : 0);
      if (accepted) {
        unsaved_ = false;
        go();
      }
    });
    on_dialog_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->deferred) args->settle();
  }

  // A script dialog of the page: "KIND URI MESSAGE[\tDEFAULT]". Unhandled, it is dismissed.
  void script_dialog(std::string line) {
    const auto kind = static_cast<ScriptDialogKind>(std::atoi(take_word(line).c_str()));
    const std::string uri = take_word(line);
    const size_t tab = line.find('\t');
    const std::string message = line.substr(0, tab), default_text = tab == std::string::npos ? "" : line.substr(tab + 1);
    // Settled while the arguments live (the deferral holds them): their result is read then.
    auto answered = std::make_shared<DialogArgs*>(nullptr);
    const auto args = com::make<DialogArgs>(
        wide(uri),
        [answered](bool accepted) {
          record("scriptdialog-answer accepted=%d text=%s", accepted ? 1 : 0, utf8((*answered)->result_text.c_str()).c_str());
        },
        kind, wide(message), wide(default_text));
    *answered = args.get();
    on_dialog_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->deferred) args->settle();
  }

  // A download: DownloadStarting is raised on the webview whichever of its frames started it; the
  // download goes on as the handler decided once it returns, or once it completes its deferral.
  void start_download(const std::string& uri, const std::string& suggested_name) {
    const auto args = com::make<DownloadArgs>(wide(uri), wide(suggested_name));
    record("download-starting %s", uri.c_str());
    on_download_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->deferred) args->carry_out();
  }

  // A navigation the page starts: the program hears of it first and may cancel it.
  void start_navigation(const std::wstring& uri) {
    if (on_navigation_starting_.has_handler()) {
      const auto args = com::make<StartingArgs>(uri);
      on_navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args.get());
      if (args->cancelled) {
        record("cancelled %s", utf8(uri.c_str()).c_str());
        return;
      }
    }
    record("navigated %s", utf8(uri.c_str()).c_str());
    new_document(uri);
    post_completion();
  }

  // The reference: a frame's navigation (any "child frame in the WebView", a frame's frames
  // included) raises the webview's FrameNavigationStarting first, then the frame's
  // NavigationStarting, on one arguments object; the last Cancel set decides.
  bool frame_navigation_allowed(Frame* frame, const std::string& uri) {
    const auto args = com::make<StartingArgs>(wide(uri));
    on_frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args.get());
    frame->navigation_starting(args.get());
    const bool cancelled = args->cancelled;
    if (cancelled) record("frame-cancelled %s %s", frame->name().c_str(), uri.c_str());
    return !cancelled;
  }

  void navigate_frame(Frame* frame, const std::string& uri) {
    if (frame_navigation_allowed(frame, uri)) show_in_frame(frame, uri);
  }

  // The reference: the two-argument resource filter raises requests of the main frame and of
  // frames of its origin only; a frame of another origin gets its document from the network.
  void show_in_frame(Frame* frame, const std::string& uri) {
    const bool same_origin = origin_of(uri) == origin_of(utf8(shown_.c_str()));
    const bool by_program = same_origin && resource_requested(wide(uri));
    frame->show(uri, by_program ? "program" : "network", document_scripts_);
  }

  // A request of the page: raised only when one of the program's filters matches its URI, as the
  // engine does; the program's answer, if any, recorded. The reference: a request the handler
  // gives no response goes on to the network. Whether the program answered.
  bool resource_requested(const std::wstring& uri) {
    const std::string text = utf8(uri.c_str());
    bool filtered = false;
    for (const std::wstring& filter : filters_) filtered = filtered || matches_filter(filter.c_str(), uri.c_str());
    if (!filtered || !on_resource_.has_handler()) {
      record("response {\"uri\":%s,\"raised\":false}", json_text(text).c_str());
      return false;
    }
    const auto args = com::make<ResourceArgs>(uri);
    on_resource_.raise(static_cast<ICoreWebView2*>(this), args.get());
    const bool answered = args->response() != nullptr;
    const std::string answer = answered ? args->response()->described() : "null";
    record("response {\"uri\":%s,\"raised\":true,\"answer\":%s}", json_text(text).c_str(), answer.c_str());
    return answered;
  }

  std::wstring shown_;
  PageSettings page_settings_;
  HWND page_window_ = nullptr;
  bool closed_ = false;
  unsigned document_ = 0;  // counts the main documents shown
  bool unsaved_ = false;
  bool loading_ = false;
  std::vector<std::wstring> filters_;
  Listener<ICoreWebView2WebMessageReceivedEventHandler> on_message_;
  Listener<ICoreWebView2NavigationStartingEventHandler> on_navigation_starting_;
  Listener<ICoreWebView2NavigationStartingEventHandler> on_frame_navigation_starting_;
  Listener<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed_;
  Listener<ICoreWebView2ScriptDialogOpeningEventHandler> on_dialog_;
  Listener<ICoreWebView2ProcessFailedEventHandler> on_process_failed_;
  Listener<ICoreWebView2NewWindowRequestedEventHandler> on_new_window_;
  Listener<ICoreWebView2WebResourceRequestedEventHandler> on_resource_;
  Listener<ICoreWebView2DownloadStartingEventHandler> on_download_;
  std::vector<std::string> document_scripts_;  // run in every document, frames included
  Listener<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  Listener<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  std::map<std::string, com::Ref<Frame>> frames_;  // by the test's name
};

// Runs the control lines appended since the last reading.
void CALLBACK read_control(HWND, UINT, UINT_PTR, DWORD) {
  static long read = 0;
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("SARVEX_STANDIN_CONTROL", path, MAX_PATH)) return;
  FILE* file = std::fopen(path, "rb");
  if (!file) return;
  std::fseek(file, read, SEEK_SET);
  std::string pending;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c != '\n') {
      pending += static_cast<char>(c);
      continue;
    }
    read += static_cast<long>(pending.size()) + 1;
    std::string line = std::move(pending);
    pending.clear();
    if (navigated) {
      navigated->control(line);
      continue;
    }
    // No webview is left (the program let go of a closed one): only the system does anything.
    const std::string verb = take_word(line);
    if (!system_control(verb, line)) record("no-webview %s", verb.c_str());
  }
  std::fclose(file);
}

// The controller answers for each of its versions up to the fourth.
class Controller final : public com::Object<ICoreWebView2Controller4, ICoreWebView2Controller3,
                                            ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  // The engine's page window takes the drags over the page (OLE set up for it on the caller's
  // thread, the window's). A new controller starts from the documented default: external drop on.
  explicit Controller(HWND parent) : page_(new_page_window(parent)) {
    webview_->show_in(page_);
    page_drops = PageDrops{};
    ole_ = SUCCEEDED(OleInitialize(nullptr));
    if (FAILED(RegisterDragDrop(page_, com::make<PageDropTarget>(page_).get()))) record("page-drag unregistered");
  }
  STANDIN_UNUSED(get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (webview_->closed()) return kClosed;
    record("visible %d", visible ? 1 : 0);
    return S_OK;
  }
  STANDIN_UNUSED(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (webview_->closed()) return kClosed;
    record("bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
    MoveWindow(page_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  STANDIN_UNUSED(get_ZoomFactor, double*)
  STANDIN_UNUSED(put_ZoomFactor, double)
  STANDIN_UNUSED(add_ZoomFactorChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_ZoomFactorChanged, EventRegistrationToken)
  STANDIN_UNUSED(SetBoundsAndZoomFactor, RECT, double)
  // The reference: the focus reaches the page only through MoveFocus.
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    if (webview_->closed()) return kClosed;
    record("focus %d", static_cast<int>(reason));
    SetFocus(page_);
    return S_OK;
  }
  STANDIN_UNUSED(add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_MoveFocusRequested, EventRegistrationToken)
  STANDIN_UNUSED(add_GotFocus, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_GotFocus, EventRegistrationToken)
  STANDIN_UNUSED(add_LostFocus, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_LostFocus, EventRegistrationToken)
  STANDIN_UNUSED(add_AcceleratorKeyPressed, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_AcceleratorKeyPressed, EventRegistrationToken)
  STANDIN_UNUSED(get_ParentWindow, HWND*)
  STANDIN_UNUSED(put_ParentWindow, HWND)
  // The reference: needed when the parent window moves, for the page's pop-ups and accessibility.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (webview_->closed()) return kClosed;
    record("position-changed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("closed");
    webview_->close();
    if (IsWindow(page_)) {
      RevokeDragDrop(page_);
      DestroyWindow(page_);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (webview_->closed()) return kClosed;
    webview_.copy_to(webview);
    return S_OK;
  }
  STANDIN_UNUSED(get_DefaultBackgroundColor, Color*)
  STANDIN_UNUSED(put_DefaultBackgroundColor, Color)
  STANDIN_UNUSED(get_RasterizationScale, double*)
  STANDIN_UNUSED(put_RasterizationScale, double)
  STANDIN_UNUSED(get_ShouldDetectMonitorScaleChanges, BOOL*)
  STANDIN_UNUSED(put_ShouldDetectMonitorScaleChanges, BOOL)
  STANDIN_UNUSED(add_RasterizationScaleChanged, IUnknown*, EventRegistrationToken*)
  STANDIN_UNUSED(remove_RasterizationScaleChanged, EventRegistrationToken)
  STANDIN_UNUSED(get_BoundsMode, int*)
  STANDIN_UNUSED(put_BoundsMode, int)
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
    if (webview_->closed()) return kClosed;
    *allow = page_drops.allow_external;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    if (webview_->closed()) return kClosed;
    record("external-drop %d", allow ? 1 : 0);
    page_drops.allow_external = allow;
    return S_OK;
  }
  ~Controller() override {
    if (IsWindow(page_)) {
      RevokeDragDrop(page_);
      DestroyWindow(page_);
    }
    if (ole_) OleUninitialize();
  }

 private:
  HWND page_;
  bool ole_ = false;
  com::Ref<WebView> webview_ = com::make<WebView>();
};

// What the parent window looks like when the engine is given it: its title, where it stands on
// the work area, its sizes, and whether its icon is the program's own.
void record_window(HWND parent) {
  main_window = parent;
  wchar_t title[256] = L"";
  GetWindowTextW(parent, title, 256);
  RECT outer, client, work;
  GetWindowRect(parent, &outer);
  GetClientRect(parent, &client);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(parent, GCLP_HICON));
  const HICON program_icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
  const int awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
  record("window title=%s outer=%ld,%ld,%ld,%ld client=%ldx%ld work=%ld,%ld,%ld,%ld icon=%s dpi_awareness=%d",
         utf8(title).c_str(), outer.left, outer.top, outer.right, outer.bottom, client.right, client.bottom, work.left,
         work.top, work.right, work.bottom, !icon ? "none" : icon == program_icon ? "program" : "other", awareness);
}

class Environment final : public com::Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record_window(parent);
    post([handler = com::Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::keep(handler), parent] {
      const auto controller = com::make<Controller>(parent);
      const InProgramCallback running;
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    *response = com::make<Response>(content, status, reason ? reason : L"", headers ? headers : L"").detach();
    return S_OK;
  }
};

}  // namespace

namespace {

// The stand-in is loaded before the program makes its window: it takes some of the program's
// imports to record what the program asks of the system, and passes each call on. `replacement`
// takes the place of `function` of `library`; the system's own is returned (nothing when the
// program does not import it).
void* take_import(const char* library, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  void* system = nullptr;
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name; ++module) {
    if (_stricmp(reinterpret_cast<const char*>(base + module->Name), library) != 0) continue;
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; name->u1.AddressOfData; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal) ||
          std::strcmp(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name, function) != 0) {
        continue;
      }
      DWORD protection;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
      system = reinterpret_cast<void*>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
    }
  }
  return system;
}

// The system draws the title bar as the program asks it through DwmSetWindowAttribute: the title
// bar's theme is recorded ("title-bar dark=1|0").
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, newer than the toolchain's headers
SetWindowAttribute system_set_window_attribute = nullptr;

HRESULT WINAPI recorded_set_window_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  if (attribute == kUseImmersiveDarkMode && value && size == sizeof(BOOL)) {
    record("title-bar dark=%d", *static_cast<const BOOL*>(value) ? 1 : 0);
  }
  return system_set_window_attribute(window, attribute, value, size);
}

// What the program hands the desktop's handlers ("shell-open URI in-callback=1|0"), and whether it
// does so from inside one of the engine's callbacks: ShellExecute may show boxes of its own (an
// error, a choice of program) and waits on the handler it starts, which the reference's threading
// model rules out inside a handler.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
ShellExecuteFunction system_shell_execute = nullptr;

HINSTANCE WINAPI recorded_shell_execute(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                                        INT show) {
  record("shell-open %s in-callback=%d", utf8(file).c_str(), program_callbacks > 0 ? 1 : 0);
  return system_shell_execute(window, verb, file, parameters, folder, show);
}

void record_system_requests() {
  system_set_window_attribute = reinterpret_cast<SetWindowAttribute>(
      take_import("dwmapi.dll", "DwmSetWindowAttribute", reinterpret_cast<void*>(&recorded_set_window_attribute)));
  system_shell_execute = reinterpret_cast<ShellExecuteFunction>(
      take_import("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&recorded_shell_execute)));
}

}  // namespace

HINSTANCE standin_module = nullptr;

// The loader's variables as the engine finds them in its process, which its browser process
// would inherit: "engine-sees NAME=VALUE|none ...".
void record_loader_variables() {
  std::string seen = "engine-sees";
  for (const char* name : {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER",
                           "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                           "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER"}) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(wide(name).c_str(), value, 1024);
    seen += std::string(" ") + name + "=" + (length > 0 && length < 1024 ? utf8(value) : std::string("none"));
  }
  record("%s", seen.c_str());
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    standin_module = module;
    record_system_requests();
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  wchar_t module[MAX_PATH] = L"";
  GetModuleFileNameW(standin_module, module, MAX_PATH);
  record("environment kind=%d check=%d options=%s data=%s module=%s", runtime_kind, check_running_instance ? 1 : 0,
         options ? "given" : "none", utf8(user_data_folder).c_str(), utf8(module).c_str());
  record_loader_variables();
  post([handler = com::Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::keep(handler),
        starts = !std::exchange(next_environment_fails, false)] {
    // The reference lists E_FAIL for a runtime that cannot start.
    const auto environment = starts ? com::make<Environment>() : nullptr;
    if (!starts) record("environment-failed");
    const InProgramCallback running;
    handler->Invoke(starts ? S_OK : E_FAIL, environment.get());
  });
  return S_OK;
}
