// Files dragged onto the main window. The engine's own drop of things dragged from outside is
// turned off; the host's drop target on the window reads the files of a drag (CF_HDROP) and reports
// them to the page as the drag events of webhost/logic/drag_events.h, as the Linux host does. A drag
// of anything else reaches the page as nothing. And the guard that keeps a dropped file from
// replacing the page, should the engine still take one.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/com.h"
#include "webhost/logic/drag_events.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// Whether a navigation to `uri` opens a local file (a file: URL, in any case).
bool is_file_navigation(std::string_view uri);

// Turns away navigations of `webview`'s page to file: URLs, for as long as `events` holds the
// handler: the engine opens a file dropped on a page that has no drop handler in place of the
// page. Every other navigation goes on as before.
HRESULT block_file_navigations(com::Subscriptions& events, webview2::ICoreWebView2* webview);

// A path of the system (UTF-16) in UTF-8; nothing when it holds an unpaired surrogate, which UTF-8
// cannot carry: the page could not hand such a path back unchanged.
std::optional<std::string> exact_utf8(std::wstring_view path);

// Whether `path` is fully qualified, as every name of a dragged file list is: a drive's ("C:\\...")
// or a share's ("\\\\server\\..."). Anything else in such a list names no file the page could use.
bool is_full_path(std::wstring_view path);

// The files a drag carries (its CF_HDROP list), in UTF-8, those that cannot travel to the page
// left out (names not fully qualified, or not exact in UTF-8, or otherwise unusable); nothing when
// it carries no file list at all.
std::optional<std::vector<std::string>> dragged_files(IDataObject* data);

// Where a drag event goes: the page of the window's webview.
using EmitDragEvent = std::function<void(const webhost::DragEvent& event)>;

// A drop target that turns the system's drag calls into the page's drag events, at positions in
// `window`'s client area in logical pixels (the webview fills the client area). It accepts a drag
// as a copy, and only when it carries files the page can use.
com::Ref<IDropTarget> new_file_drop_target(HWND window, EmitDragEvent emit);

// The host's drop target on the main window, for the life of the webview.
class FileDrops {
 public:
  FileDrops() = default;
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // Turns the engine's external drop off (an engine without that switch keeps its own, and the
  // guard above keeps the page) and registers the host's drop target on `window`, whose destruction
  // revokes it. Needs OLE on the calling thread, which this initialises for as long as it lives.
  HRESULT connect(HWND window, webview2::ICoreWebView2Controller* controller, EmitDragEvent emit);

 private:
  HWND window_ = nullptr;
  bool ole_ = false;
  std::shared_ptr<EmitDragEvent> emit_;  // emptied when this goes, so that a late call does nothing
};

}  // namespace sarvex::win32host
