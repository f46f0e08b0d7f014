#include "win32host/stopped_page.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace {

constexpr wchar_t kPageClass[] = L"VelkrandSarvexStoppedPage";
constexpr int kReloadButton = 1;

// The size of `text` in `font`, wrapped at `width` pixels.
SIZE text_size(HWND control, HFONT font, int width) {
  wchar_t text[1024] = L"";
  GetWindowTextW(control, text, 1024);
  const HDC context = GetDC(control);
  const HGDIOBJ before = SelectObject(context, font);
  RECT box{0, 0, width, 0};
  DrawTextW(context, text, -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(context, before);
  ReleaseDC(control, context);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

}  // namespace

StoppedPage::~StoppedPage() { hide(); }

void StoppedPage::show(HWND window, webhost::PageLanguage language, const std::string& site,
                       std::function<void()> reload) {
  hide();
  static const ATOM registered = [] {
    WNDCLASSEXW page_class{};
    page_class.cbSize = sizeof page_class;
    page_class.lpfnWndProc = procedure;
    page_class.hInstance = GetModuleHandleW(nullptr);
    page_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    page_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    page_class.lpszClassName = kPageClass;
    return RegisterClassExW(&page_class);
  }();
  if (!registered) return;
  const webhost::StoppedPageTexts& texts = webhost::stopped_page_texts(language);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RECT client;
  GetClientRect(window, &client);
  page_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, wide(texts.title).c_str(), WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                          client.right, client.bottom, window, nullptr, instance, this);
  if (!page_) return;
  const auto control = [&](const wchar_t* kind, std::string_view text, DWORD style, int id) {
    return CreateWindowExW(0, kind, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  heading_ = control(L"STATIC", texts.heading, SS_LEFT | SS_NOPREFIX, 0);
  site_ = control(L"STATIC", site, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
  explanation_ = control(L"STATIC", texts.explanation, SS_LEFT | SS_NOPREFIX, 0);
  button_ = control(L"BUTTON", texts.reload, BS_DEFPUSHBUTTON | WS_TABSTOP, kReloadButton);
  reload_ = std::move(reload);
  lay_out();
  // Over whatever else the window holds; the engine's own windows went with its process.
  SetWindowPos(page_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  if (GetActiveWindow() == window) focus();
}

void StoppedPage::hide() {
  if (page_ && IsWindow(page_)) DestroyWindow(page_);  // its controls with it
  page_ = heading_ = site_ = explanation_ = button_ = nullptr;
  reload_ = nullptr;
  free_fonts();
}

bool StoppedPage::shown() const { return page_ != nullptr; }

void StoppedPage::set_starting(bool starting) {
  if (!button_) return;
  EnableWindow(button_, !starting);
  if (!starting && GetActiveWindow() == GetParent(page_)) focus();
}

void StoppedPage::resize(RECT client) {
  if (page_) MoveWindow(page_, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

void StoppedPage::focus() {
  if (button_) SetFocus(button_);
}

void StoppedPage::make_fonts(UINT dpi) {
  if (fonts_dpi_ == dpi && text_font_) return;
  free_fonts();
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  LOGFONTW text = metrics.lfMessageFont;
  text_font_ = CreateFontIndirectW(&text);
  LOGFONTW site = text;
  site.lfWeight = FW_SEMIBOLD;
  site_font_ = CreateFontIndirectW(&site);
  LOGFONTW heading = site;
  heading.lfHeight = text.lfHeight * 8 / 5;
  heading_font_ = CreateFontIndirectW(&heading);
  fonts_dpi_ = dpi;
  SendMessageW(heading_, WM_SETFONT, reinterpret_cast<WPARAM>(heading_font_), FALSE);
  SendMessageW(site_, WM_SETFONT, reinterpret_cast<WPARAM>(site_font_), FALSE);
  SendMessageW(explanation_, WM_SETFONT, reinterpret_cast<WPARAM>(text_font_), FALSE);
  SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(text_font_), FALSE);
}

void StoppedPage::free_fonts() {
  for (HFONT* font : {&text_font_, &heading_font_, &site_font_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  fonts_dpi_ = 0;
}

// A centred column, as the webview's stopped page is: the heading, the site, what happened, and
// the button, at most 34 lines of text wide.
void StoppedPage::lay_out() {
  if (!page_) return;
  const UINT dpi = GetDpiForWindow(page_);
  make_fonts(dpi ? dpi : 96);
  RECT client;
  GetClientRect(page_, &client);
  LOGFONTW text{};
  GetObjectW(text_font_, sizeof text, &text);
  const int em = std::max(1, static_cast<int>(std::abs(text.lfHeight)));
  const int width = std::max(em, std::min(static_cast<int>(client.right) - 4 * em, 34 * em));
  const SIZE heading = text_size(heading_, heading_font_, width), site = text_size(site_, site_font_, width),
             explanation = text_size(explanation_, text_font_, width), label = text_size(button_, text_font_, width);
  const SIZE button{label.cx + 3 * em, label.cy + em};
  const int gap = em;
  const int height = heading.cy + gap + site.cy + gap + explanation.cy + gap + button.cy;
  const int left = (static_cast<int>(client.right) - width) / 2;
  int top = std::max(0, (static_cast<int>(client.bottom) - height) / 2);
  const auto place = [&](HWND control, SIZE size, int control_width) {
    MoveWindow(control, left, top, control_width, size.cy, TRUE);
    top += size.cy + gap;
  };
  place(heading_, heading, width);
  place(site_, site, width);
  place(explanation_, explanation, width);
  place(button_, button, button.cx);
}

LRESULT CALLBACK StoppedPage::procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<StoppedPage*>(GetWindowLongPtrW(page, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(page, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
      break;
    case WM_SIZE:
      if (self && self->page_ == page) self->lay_out();
      return 0;
    case WM_CTLCOLORSTATIC:
      // The texts on the page's own background.
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_COMMAND:
      if (self && LOWORD(wparam) == kReloadButton && HIWORD(wparam) == BN_CLICKED && self->reload_) {
        const std::function<void()> reload = self->reload_;  // it may show the page anew
        reload();
      }
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(page, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(page, message, wparam, lparam);
}

}  // namespace sarvex::win32host
