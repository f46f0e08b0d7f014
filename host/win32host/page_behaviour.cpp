#include "win32host/page_behaviour.h"

#include <commctrl.h>  // TaskDialogIndirect
#include <shellapi.h>  // ShellExecuteW

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "access/url.h"
#include "platform/error.h"
#include "platform/win32/com.h"
#include "text/utf.h"
#include "webhost/logic/load_retry.h"
#include "webhost/logic/window_pages.h"
#include "win32host/deferral.h"
#include "win32host/engine_strings.h"
#include "win32host/script_dialogs.h"
#include "win32host/window.h"

namespace sarvex::win32host {

namespace wv = webview2;
using webhost::LoadFailure;
using webhost::PageLanguage;

namespace {

// The document the engine shows for a page given as text (the window's own pages).
constexpr std::string_view kTextPage = "about:blank";

}  // namespace

// The user's languages, most wanted first, as the system lists them ("fr-FR"), in the form the
// window's pages read ("fr_FR").
PageLanguage user_language() {
  ULONG count = 0, size = 0;
  std::vector<wchar_t> names;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    names.resize(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) names.clear();
  }
  std::vector<std::string> languages;
  for (const wchar_t* name = names.data(); !names.empty() && *name; name += wcslen(name) + 1) {
    std::string language = narrow(name);
    for (char& c : language) c = c == '-' ? '_' : c;
    languages.push_back(std::move(language));
  }
  const std::vector<std::string_view> views(languages.begin(), languages.end());
  return webhost::page_language(views);
}

std::string site_of(const std::string& uri) {
  const auto parsed = access::parse_url(uri);
  if (!parsed || !parsed->host || parsed->host->empty()) return uri;
  return *parsed->host + (parsed->port ? ":" + std::to_string(*parsed->port) : std::string());
}

namespace {

// Why a navigation failed, in the words of the window's pages; nothing when it is no failure of
// the page: a load stopped or replaced by another, a navigation that turned into a download (the
// engine ends it CONNECTION_ABORTED and the page stays), a login or proxy prompt the user cancelled.
std::optional<LoadFailure> failure_of(wv::WebErrorStatus status) {
  switch (status) {
    case wv::kWebErrorOperationCanceled:
    case wv::kWebErrorConnectionAborted:
    case wv::kWebErrorValidAuthenticationCredentialsRequired:
    case wv::kWebErrorValidProxyAuthenticationRequired:
      return std::nullopt;
    case wv::kWebErrorHostNameNotResolved:
      return LoadFailure::address_not_found;
    case wv::kWebErrorCannotConnect:
      return LoadFailure::refused;
    case wv::kWebErrorTimeout:
      return LoadFailure::timed_out;
    case wv::kWebErrorDisconnected:
    case wv::kWebErrorServerUnreachable:
      return LoadFailure::network_down;
    case wv::kWebErrorCertificateCommonNameIsIncorrect:
    case wv::kWebErrorCertificateExpired:
    case wv::kWebErrorClientCertificateContainsErrors:
    case wv::kWebErrorCertificateRevoked:
    case wv::kWebErrorCertificateIsInvalid:
      return LoadFailure::secure_connection;
    default:
      return LoadFailure::other;
  }
}

// The HTTP status of a navigation's answer; 0 when it got none, or the engine does not say.
int http_status(wv::ICoreWebView2NavigationCompletedEventArgs* args) {
  int status = 0;
  const auto with_status = com::query<wv::ICoreWebView2NavigationCompletedEventArgs2>(args);
  if (with_status) with_status->get_HttpStatusCode(&status);
  return status;
}

}  // namespace

struct PageBehaviour::State {
  HWND window;
  std::wstring title;
  std::function<void()> engine_gone;
  wv::ICoreWebView2* webview = nullptr;  // kept by the webview's owner while this is connected
  std::string own_page_for;              // while a page of ours is shown: the address it stands for
  bool closing = false;                  // the page was asked to let go for the window to close
  bool asking = false;                   // the leave-page question is shown
  webhost::LoadRetry retry;              // while the failed page is shown: its tries
  std::weak_ptr<State> self;             // this state, as its owners share it

  ~State() { stop_retry_timer(); }

  // The address the window stands for: the page shown, or the one a page of ours stands for.
  std::string address() {
    const std::string shown = engine_string(webview, &wv::ICoreWebView2::get_Source);
    return shown == kTextPage && !own_page_for.empty() ? own_page_for : shown;
  }

  void show_own_page(const std::string& html, std::string address) {
    own_page_for = std::move(address);
    webview->NavigateToString(wide(html).c_str());
  }

  // --- trying a failed page again --------------------------------------------------------------

  // The retry's timer is the window's, named by this state's address: the timer's callback finds
  // the state from it.
  UINT_PTR retry_timer_id() const { return reinterpret_cast<UINT_PTR>(this); }

  void stop_retry_timer() { KillTimer(window, retry_timer_id()); }

  static void CALLBACK retry_wait_over(HWND, UINT, UINT_PTR id, DWORD) {
    auto* self = reinterpret_cast<State*>(id);
    self->stop_retry_timer();  // a window timer repeats
    self->try_again(self->retry.wait_over(self->window_visible()));
  }

  // Whether the user can see the window: shown, and not minimized.
  bool window_visible() const { return IsWindowVisible(window) && !IsIconic(window); }

  void try_again(const std::optional<std::string>& address) {
    if (!address || closing) return;
    stop_retry_timer();
    webview->Navigate(wide(*address).c_str());
  }

  void failed_page_shown(const std::string& address) {
    const auto wait = retry.failed(address);
    SetTimer(window, retry_timer_id(), static_cast<UINT>(wait.count()), retry_wait_over);
  }

  void forget_failed_page() {
    retry.forget();
    stop_retry_timer();
  }

  // --- failed and stopped pages ----------------------------------------------------------------

  HRESULT navigation_completed(wv::ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    wv::WebErrorStatus status = wv::kWebErrorUnknown;
    args->get_IsSuccess(&success);
    if (closing) {
      // The page let go without asking (it had nothing unsaved): the window closes. A failure here
      // is the load that closing interrupted; the page keeping its work is told by the question.
      if (success) DestroyWindow(window);
      return S_OK;
    }
    const std::string shown = engine_string(webview, &wv::ICoreWebView2::get_Source);
    if (success) {
      if (shown != kTextPage) {
        own_page_for.clear();
        forget_failed_page();
      }
      return S_OK;
    }
    // The site answered with an error status: its own error page is shown (the engine still calls
    // the navigation unsuccessful), and it stays.
    if (http_status(args) >= 400) return S_OK;
    args->get_WebErrorStatus(&status);
    const auto reason = failure_of(status);
    if (!reason) return S_OK;
    const std::string failed = address();
    // The engine gives a status, not a message of its own: the page has no detail line.
    show_own_page(webhost::failed_load_page(user_language(), failed, site_of(failed), *reason, ""), failed);
    failed_page_shown(failed);
    return S_OK;
  }

  HRESULT process_failed(wv::ICoreWebView2ProcessFailedEventArgs* args) {
    wv::ProcessFailedKind kind = wv::kBrowserProcessExited;
    args->get_ProcessFailedKind(&kind);
    // The engine itself gone leaves no webview at all (the engine closes it): the window's owner
    // shows what it can without one; a window being closed has nothing left to ask.
    if (kind == wv::kBrowserProcessExited) {
      forget_failed_page();
      if (closing) {
        DestroyWindow(window);
      } else if (engine_gone) {
        engine_gone();
      }
      return S_OK;
    }
    // Only the page's own process stopping leaves a webview that can show something else; a
    // frame's process leaves the page.
    if (kind != wv::kRenderProcessExited || closing) return S_OK;
    const std::string stopped = address();
    forget_failed_page();
    show_own_page(webhost::stopped_page(user_language(), stopped, site_of(stopped)), stopped);
    return S_OK;
  }

  // --- new windows -----------------------------------------------------------------------------

  // A link or window.open asking for a new window: with the user's gesture, a web address opens in
  // the user's browser and a mail address in the desktop's mail handler; nothing else opens. The
  // request is handled without a window of the engine's, for which the engine gives window.open a
  // window object that loads nothing (the Linux host's page gets null). The desktop is asked from
  // the window's loop once the engine's handler has returned: ShellExecute may show boxes of its
  // own and waits on the handler it starts, which must not happen inside the engine's handler.
  HRESULT new_window_requested(wv::ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    BOOL by_user = FALSE;
    args->get_IsUserInitiated(&by_user);
    std::string uri = engine_string(args, &wv::ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
    if (!by_user || webhost::new_window_target(uri) == webhost::NewWindowTarget::refused) return S_OK;
    post_task(window, [owner = window, uri = std::move(uri)] {
      const auto opened =
          reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", wide(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      if (opened <= 32) {
        std::fprintf(stderr, "sarvex: cannot open %s: %s\n", uri.c_str(),
                     platform::system_error_text(platform::SysError::os(static_cast<int>(GetLastError()))).c_str());
      }
    });
    return S_OK;
  }

  // --- closing -------------------------------------------------------------------------------

  bool close_requested() {
    if (asking) return true;     // the question is on screen: it is answered first
    if (!webview) return false;  // no page yet to ask
    if (closing) return false;   // asked, and no answer: a page that stopped answering does not keep the window
    closing = true;
    webview->Navigate(wide(kTextPage).c_str());  // runs the page's leave-page handlers
    return true;
  }

  // The engine's question before a page with unsaved work is left (closing, reloading, going
  // back), asked in French once the engine's callback has returned: the page waits for the answer.
  HRESULT script_dialog(wv::ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    wv::ScriptDialogKind kind = wv::kDialogAlert;
    args->get_Kind(&kind);
    if (kind != wv::kDialogBeforeUnload) {
      return answer_script_dialog(window, args, site_of(engine_string(args, &wv::ICoreWebView2ScriptDialogOpeningEventArgs::get_Uri)));
    }
    const auto asked = Deferred<wv::ICoreWebView2ScriptDialogOpeningEventArgs>::take(args);
    if (!asked) return S_OK;
    asking = true;
    // The task holds the state: it may run after the handler went.
    post_task(window, [self = self.lock(), asked] {
      const bool leave = self->ask_leave();
      self->asking = false;
      if (leave) asked->args()->Accept();
      asked->complete();  // the engine hears the answer before the window goes
      if (!self->closing) return;
      self->closing = false;
      if (leave) DestroyWindow(self->window);
    });
    return S_OK;
  }

  bool ask_leave() {
    const std::wstring question = wide(webhost::kLeaveQuestion), explanation = wide(webhost::kLeaveExplanation);
    const std::wstring leave = wide(webhost::kLeaveConfirm), cancel = wide(webhost::kLeaveCancel);
    const TASKDIALOG_BUTTON buttons[] = {{IDCANCEL, cancel.c_str()}, {IDOK, leave.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = question.c_str();
    config.pszContent = explanation.c_str();
    config.cButtons = ARRAYSIZE(buttons);
    config.pButtons = buttons;
    config.nDefaultButton = IDCANCEL;  // Return keeps the work
    int chosen = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
    return chosen == IDOK;
  }
};

PageBehaviour::PageBehaviour(HWND window, std::string_view title, std::function<void()> engine_gone)
    : state_(std::make_shared<State>(State{window, wide(title), std::move(engine_gone)})) {
  state_->self = state_;
}

PageBehaviour::~PageBehaviour() = default;

HRESULT PageBehaviour::connect(wv::ICoreWebView2* webview, wv::ICoreWebView2Settings* settings) {
  state_->webview = webview;
  HRESULT step = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  // Each event's handler holds the state and hands the event to `respond`, one of its methods.
  const auto follow = [&](auto add, auto remove, auto respond) {
    if (FAILED(step)) return;
    step = events_.keep(com::subscribe(webview, add, remove, [state = state_, respond](wv::ICoreWebView2*, auto* args) {
      return (state.get()->*respond)(args);
    }));
  };
  using View = wv::ICoreWebView2;
  follow(&View::add_NavigationCompleted, &View::remove_NavigationCompleted, &State::navigation_completed);
  follow(&View::add_ProcessFailed, &View::remove_ProcessFailed, &State::process_failed);
  follow(&View::add_NewWindowRequested, &View::remove_NewWindowRequested, &State::new_window_requested);
  follow(&View::add_ScriptDialogOpening, &View::remove_ScriptDialogOpening, &State::script_dialog);
  return step;
}

bool PageBehaviour::close_requested() { return state_->close_requested(); }

void PageBehaviour::window_resized() {
  if (state_->window_visible()) state_->try_again(state_->retry.window_shown());
}

}  // namespace sarvex::win32host
