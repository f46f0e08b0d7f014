// Files dropped on the page. The engine covers the window's client area with child windows of its
// own, one of them its drop target, so the drags over the page are the engine's: its external drop
// stays on, and the page script (scripts/file_drops.js) reports a drag of files over the main
// document and, at the drop, posts the drop's File objects with its report. The host reads the
// dropped paths from those objects of the engine's, never from the report, and reports the drag to
// the page as the drag events of webhost/logic/drag_events.h, as the Linux host does, except that
// entering carries no path: the engine shows the page a drag's files only when they are dropped.
// And the guard that keeps a dropped file from replacing the page, should the engine still open one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.h"
#include "platform/win32/com.h"
#include "webhost/logic/drag_events.h"
#include "win32host/bridge.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// Whether a navigation to `uri` opens a local file (a file: URL, in any case).
bool is_file_navigation(std::string_view uri);

// Turns away navigations of `webview`'s page to file: URLs, for as long as `events` holds the
// handler: the engine opens a file dropped on a page that has not cancelled the drop in place of
// the page. Every other navigation goes on.
HRESULT block_file_navigations(com::Subscriptions& events, webview2::ICoreWebView2* webview);

// A path of the system (UTF-16) in UTF-8; nothing when it holds an unpaired surrogate, which UTF-8
// cannot carry: the page could not hand such a path back unchanged.
std::optional<std::string> exact_utf8(std::wstring_view path);

// Whether `path` is fully qualified, as the path of a file on disk is: a drive's ("C:\\...") or a
// share's ("\\\\server\\..."). Anything else names no file the page could use.
bool is_full_path(std::wstring_view path);

// The paths of the File objects posted with a message, in UTF-8, those that cannot travel to the
// page left out (not fully qualified, not exact in UTF-8); empty when none were posted.
std::vector<std::string> posted_file_paths(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

// One report of the page script about a drag of files over the page.
struct PageDragReport {
  enum class Kind { enter, over, leave, drop };
  Kind kind;
  webhost::DragPosition position;  // where the pointer is in the page (none for a leave)
};

// The report a message of the page holds: {"drag": "enter"|"over"|"drop", "position": {x, y}} or
// {"drag": "leave"}; nothing for any other message (a bridge call) or a malformed report.
std::optional<PageDragReport> page_drag_report(const Json& message);

// The drag of files over the page, followed from the page script's reports, and the page's
// events each report gives: drag-enter (with no path) on entering, drag-over, drag-leave; at the
// drop, drag-drop with the dropped paths, or drag-leave when none of them can be used. Every
// drag-enter is followed by one drag-drop or drag-leave before the next.
class PageDrag {
 public:
  std::vector<webhost::DragEvent> report(const PageDragReport& report, const std::vector<std::string>& dropped_paths);
  // The page's document was replaced: no drag is over it.
  void reset() { entered_ = false; }

 private:
  bool entered_ = false;  // drag-enter sent, and neither drag-leave nor drag-drop yet
};

// The page script's part, added at every document's creation.
std::wstring file_drops_page_script();

// Where a drag event goes: the page of the window's webview.
using EmitDragEvent = std::function<void(const webhost::DragEvent& event)>;

// The page's drag events, from the reports of the webview's main document.
class FileDrops {
 public:
  // Keeps the engine's own drop of things dragged from outside on (its default), which is what
  // hands the page the dropped files, and sends the page's drag events to `emit`.
  HRESULT connect(webview2::ICoreWebView2Controller* controller, EmitDragEvent emit);

  // A message of the webview's main document (`message` as the bridge takes it, shown_url
  // included): true when it is the page script's report of a drag, handled here, which is taken
  // only from a document that may get the host's events (the same check as its calls of
  // event.listen); false for anything else, which is no report.
  bool page_message(const BridgeMessage& message, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

  // The main document was replaced.
  void new_document() { drag_.reset(); }

 private:
  EmitDragEvent emit_;
  PageDrag drag_;
};

}  // namespace sarvex::win32host
