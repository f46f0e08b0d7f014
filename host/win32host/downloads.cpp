#include "win32host/downloads.h"

#include <shlobj.h>  // SHGetKnownFolderPath

#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/win32/com.h"
#include "webhost/logic/downloads.h"
#include "win32host/deferral.h"
#include "win32host/engine_strings.h"
#include "win32host/window.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

// The user's Downloads folder, in UTF-8; nothing when the system does not know it.
std::optional<std::string> downloads_folder() {
  PWSTR folder = nullptr;
  std::optional<std::string> found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder))) found = narrow(folder);
  CoTaskMemFree(folder);
  return found;
}

// The file name of the path the engine would save to: the name the download suggests.
std::string suggested_name(const std::string& engine_path) {
  const std::size_t separator = engine_path.find_last_of("\\/");
  return separator == std::string::npos ? engine_path : engine_path.substr(separator + 1);
}

struct Downloads {
  HWND window;
  const AppHandle* app;
  std::string site;
  const Frames* frames;

  HRESULT starting(wv::ICoreWebView2* webview, wv::ICoreWebView2DownloadStartingEventArgs* args) {
    args->put_Handled(TRUE);  // the engine's own download UI and its saving without asking, never
    com::Ref<wv::ICoreWebView2DownloadOperation> download;
    std::string uri;
    if (SUCCEEDED(args->get_DownloadOperation(download.receive())) && download) {
      uri = engine_string(download.get(), &wv::ICoreWebView2DownloadOperation::get_Uri);
    }
    const std::string shown = engine_string(webview, &wv::ICoreWebView2::get_Source);
    // The event does not say which frame asked: a frame that has just started navigating to the
    // download's address is the one that did.
    if (!webhost::download_from_site(site, shown, uri) || frames->started_navigation_to(uri)) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    const auto asked = Deferred<wv::ICoreWebView2DownloadStartingEventArgs>::take(args);
    if (!asked) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    const std::string name =
        suggested_name(engine_string(args, &wv::ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath));
    // The dialog runs from the window's loop once the engine's handler has returned; the deferral
    // keeps the download waiting for it, and is completed whichever way this ends.
    post_task(window, [asked, app = app, name] {
      const DialogRequest request{.title = std::string(webhost::kDownloadSaveTitle),
                                  .suggested_name = name,
                                  .starting_folder = downloads_folder(),
                                  .modal_to_main_window = true};
      const auto path = app->dialogs->save_file(app->dialog_owner, request);
      if (!path || FAILED(asked->args()->put_ResultFilePath(wide(*path).c_str()))) asked->args()->put_Cancel(TRUE);
    });
    return S_OK;
  }
};

}  // namespace

HRESULT connect_downloads(com::Subscriptions& events, wv::ICoreWebView2* webview, HWND window, const AppHandle* app,
                          std::string_view site, const Frames* frames) {
  const auto with_downloads = com::query<wv::ICoreWebView2_4>(webview);
  if (!with_downloads) return S_OK;
  auto downloads = std::make_shared<Downloads>(Downloads{window, app, std::string(site), frames});
  return events.keep(com::subscribe(
      with_downloads, &wv::ICoreWebView2_4::add_DownloadStarting, &wv::ICoreWebView2_4::remove_DownloadStarting,
      [downloads](wv::ICoreWebView2* sender, wv::ICoreWebView2DownloadStartingEventArgs* args) {
        return downloads->starting(sender, args);
      }));
}

}  // namespace sarvex::win32host
