#include "win32host/drag_drop.h"

#include <limits>
#include <utility>

#include "scripts/file_drops.h"
#include "text/utf.h"
#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

HRESULT navigation_starting(wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)) || !uri) return S_OK;
  const bool file = is_file_navigation(text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(uri))));
  CoTaskMemFree(uri);
  if (file) args->put_Cancel(TRUE);
  return S_OK;
}

// The host's events go to the listeners a document registers with this call: a document whose
// calls of it are refused gets no drag event, and its reports are not taken.
constexpr std::string_view kListenCommand = "event.listen";

std::optional<webhost::DragPosition> position_of(const Json& report) {
  const auto position = report.find("position");
  if (position == report.end() || !position->is_object()) return std::nullopt;
  const auto x = position->find("x");
  const auto y = position->find("y");
  if (x == position->end() || y == position->end() || !x->is_number_integer() || !y->is_number_integer()) {
    return std::nullopt;
  }
  const auto fits = [](const Json& value) {
    const auto number = value.get<long long>();
    return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
  };
  if (!fits(*x) || !fits(*y)) return std::nullopt;
  return webhost::DragPosition{x->get<int>(), y->get<int>()};
}

}  // namespace

bool is_file_navigation(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i] >= 'A' && uri[i] <= 'Z' ? static_cast<char>(uri[i] + ('a' - 'A')) : uri[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

HRESULT block_file_navigations(com::Subscriptions& events, wv::ICoreWebView2* webview) {
  return events.keep(com::subscribe(webview, &wv::ICoreWebView2::add_NavigationStarting,
                                    &wv::ICoreWebView2::remove_NavigationStarting, navigation_starting));
}

std::optional<std::string> exact_utf8(std::wstring_view path) {
  const std::u16string_view utf16(reinterpret_cast<const char16_t*>(path.data()), path.size());
  std::string utf8 = text::utf16_to_utf8(utf16);
  if (text::utf8_to_utf16(utf8) != utf16) return std::nullopt;  // a surrogate became U+FFFD
  return utf8;
}

bool is_full_path(std::wstring_view path) {
  const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == L':' && path[2] == L'\\') return true;
  return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

std::vector<std::string> posted_file_paths(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::vector<std::string> paths;
  const auto with_objects = com::query<wv::ICoreWebView2WebMessageReceivedEventArgs2>(args);
  com::Ref<wv::ICoreWebView2ObjectCollectionView> objects;
  if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.receive())) || !objects) {
    return paths;  // an engine older than the posting of objects: no file comes with the message
  }
  UINT32 count = 0;
  if (FAILED(objects->get_Count(&count))) return paths;
  for (UINT32 i = 0; i < count; ++i) {
    com::Ref<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(i, object.receive()))) continue;  // empty for null or undefined
    const auto file = object.query<wv::ICoreWebView2File>();
    if (!file) continue;
    LPWSTR path = nullptr;
    if (SUCCEEDED(file->get_Path(&path)) && path && is_full_path(path)) {
      if (auto utf8 = exact_utf8(path)) paths.push_back(std::move(*utf8));
    }
    CoTaskMemFree(path);
  }
  return webhost::reportable_paths(std::move(paths));
}

std::optional<PageDragReport> page_drag_report(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto drag = message.find("drag");
  if (drag == message.end() || !drag->is_string()) return std::nullopt;
  const std::string& kind = drag->get_ref<const std::string&>();
  if (kind == "leave") return PageDragReport{.kind = PageDragReport::Kind::leave, .position = {}};
  const auto position = position_of(message);
  if (!position) return std::nullopt;
  if (kind == "enter") return PageDragReport{.kind = PageDragReport::Kind::enter, .position = *position};
  if (kind == "over") return PageDragReport{.kind = PageDragReport::Kind::over, .position = *position};
  if (kind == "drop") return PageDragReport{.kind = PageDragReport::Kind::drop, .position = *position};
  return std::nullopt;
}

std::vector<webhost::DragEvent> PageDrag::report(const PageDragReport& report,
                                                 const std::vector<std::string>& dropped_paths) {
  using Kind = PageDragReport::Kind;
  std::vector<webhost::DragEvent> events;
  switch (report.kind) {
    case Kind::enter:
      // An enter while a drag is over the page: that one went where the page no longer saw it (into
      // a frame) and ended there.
      if (std::exchange(entered_, true)) events.push_back({webhost::kDragLeave, Json(nullptr)});
      events.push_back({webhost::kDragEnter, webhost::drag_paths_payload({}, report.position)});
      break;
    case Kind::over:
      if (entered_) {
        events.push_back({webhost::kDragOver, Json{{"position", webhost::drag_position_json(report.position)}}});
      }
      break;
    case Kind::leave:
      if (std::exchange(entered_, false)) events.push_back({webhost::kDragLeave, Json(nullptr)});
      break;
    case Kind::drop:
      // A drop that comes unannounced is entered at its position first, as on every platform.
      if (!dropped_paths.empty()) {
        if (!entered_) events.push_back({webhost::kDragEnter, webhost::drag_paths_payload(dropped_paths, report.position)});
        events.push_back({webhost::kDragDrop, webhost::drag_paths_payload(dropped_paths, report.position)});
      } else if (entered_) {
        events.push_back({webhost::kDragLeave, Json(nullptr)});  // nothing the page can read was dropped
      }
      entered_ = false;
      break;
  }
  return events;
}

std::wstring file_drops_page_script() { return wide(scripts::file_drops); }

HRESULT FileDrops::connect(wv::ICoreWebView2Controller* controller, EmitDragEvent emit) {
  emit_ = std::move(emit);
  const auto drops = com::query<wv::ICoreWebView2Controller4>(controller);
  if (!drops) return S_OK;  // an engine without the switch takes outside drops, always
  return drops->put_AllowExternalDrop(TRUE);
}

bool FileDrops::page_message(const BridgeMessage& message, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
  const auto parsed = parse_json(message.json);
  if (!parsed) return false;
  const auto report = page_drag_report(*parsed);
  if (!report) return false;
  if (!may_call(message, kListenCommand)) return true;
  const std::vector<std::string> dropped =
      report->kind == PageDragReport::Kind::drop ? posted_file_paths(args) : std::vector<std::string>{};
  for (const webhost::DragEvent& event : drag_.report(*report, dropped)) {
    if (emit_) emit_(event);
  }
  return true;
}

}  // namespace sarvex::win32host
