#include "win32host/drag_drop.h"

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <utility>

#include "text/utf.h"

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

std::optional<std::vector<std::string>> dragged_files(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (!data || FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::vector<std::string> local_paths;
  const auto drop = static_cast<HDROP>(medium.hGlobal);  // the list's handle, which the queries lock
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1)));
    if (!is_full_path(path)) continue;
    if (auto utf8 = exact_utf8(path)) local_paths.push_back(std::move(*utf8));
  }
  ReleaseStgMedium(&medium);
  return webhost::reportable_paths(std::move(local_paths));
}

namespace {

// The system's drag calls on the window, through the portable drag rules. Every entry counts as a
// drag of its own, its files read then: the system may hand successive drags the same data object
// (Wine keeps a single one), so its address does not tell drags apart; a drag that comes back is
// read again, with the same outcome for the page.
class FileDropTarget final : public com::Object<IDropTarget> {
 public:
  FileDropTarget(HWND window, EmitDragEvent emit) : window_(window), emit_(std::move(emit)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    current_ = reinterpret_cast<const void*>(++entries_);
    const auto files = dragged_files(data);
    emit(webhost::drag_motion(track_, current_, files.has_value(), position(point)));
    if (files) {
      for (const webhost::DragEvent& event : webhost::drag_paths_received(track_, current_, *files)) emit(event);
    }
    *effect = accepted(*effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (current_) emit(webhost::drag_motion(track_, current_, track_.offers_uris, position(point)));
    *effect = accepted(*effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    current_ = nullptr;
    emit(webhost::drag_left(track_));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) override {
    *effect = accepted(*effect);
    emit(webhost::drag_dropped(track_, current_, position(point)));
    current_ = nullptr;
    return S_OK;
  }

 private:
  void emit(const std::optional<webhost::DragEvent>& event) {
    if (event && emit_) emit_(*event);
  }

  // A copy when the drag over the window carries files the page can use and the source allows it;
  // never a move, which would let the source delete what it thinks was moved here.
  DWORD accepted(DWORD allowed) const {
    const bool usable = current_ && current_ == track_.drag && track_.has_paths;
    return usable && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  webhost::DragPosition position(POINTL screen) const {
    POINT client{screen.x, screen.y};
    ScreenToClient(window_, &client);
    const UINT dpi = GetDpiForWindow(window_);
    if (dpi == 0 || dpi == 96) return {client.x, client.y};
    return {MulDiv(client.x, 96, static_cast<int>(dpi)), MulDiv(client.y, 96, static_cast<int>(dpi))};
  }

  HWND window_;
  EmitDragEvent emit_;
  webhost::DragTrack track_;
  const void* current_ = nullptr;  // the drag over the window now, if any
  std::uintptr_t entries_ = 0;
};

}  // namespace

com::Ref<IDropTarget> new_file_drop_target(HWND window, EmitDragEvent emit) {
  return com::make<FileDropTarget>(window, std::move(emit));
}

FileDrops::~FileDrops() {
  emit_.reset();
  if (window_ && IsWindow(window_)) RevokeDragDrop(window_);
  if (ole_) OleUninitialize();
}

HRESULT FileDrops::connect(HWND window, wv::ICoreWebView2Controller* controller, EmitDragEvent emit) {
  if (const auto drops = com::query<wv::ICoreWebView2Controller4>(controller)) {
    const HRESULT off = drops->put_AllowExternalDrop(FALSE);
    if (FAILED(off)) return off;
  }
  HRESULT step = OleInitialize(nullptr);
  if (FAILED(step)) return step;
  ole_ = true;
  emit_ = std::make_shared<EmitDragEvent>(std::move(emit));
  const com::Ref<IDropTarget> target = new_file_drop_target(
      window, [sink = std::weak_ptr<EmitDragEvent>(emit_)](const webhost::DragEvent& event) {
        if (const auto live = sink.lock()) (*live)(event);
      });
  step = RegisterDragDrop(window, target.get());  // the registration keeps its own reference
  if (SUCCEEDED(step)) window_ = window;
  return step;
}

}  // namespace sarvex::win32host
