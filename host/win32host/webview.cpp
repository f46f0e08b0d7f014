#include "win32host/webview.h"

#include <shlobj.h>

#include <string_view>

#include "assets/embedded.h"
#include "bridge/app_handle.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/win32/com.h"
#include "webhost/logic/builtins.h"
#include "win32host/bridge.h"
#include "win32host/downloads.h"
#include "win32host/drag_drop.h"
#include "win32host/engine_strings.h"
#include "win32host/frames.h"
#include "win32host/local_origin.h"
#include "win32host/page_behaviour.h"
#include "win32host/webview2_api.h"
#include "win32host/window.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

std::string failure(const char* step, HRESULT result) {
  return std::string(step) + ": " +
         platform::system_error_text(platform::SysError::os(static_cast<int>(static_cast<unsigned>(result))));
}

}  // namespace

struct Webview::Engine {
  HWND window;
  const HostConfig& config;
  Failed failed;
  const WindowSettings& settings = config.window;
  // This engine for the engine's completion handlers, which may come once it has gone.
  std::weak_ptr<Engine> self;
  com::Ref<wv::ICoreWebView2Environment> environment;
  com::Ref<wv::ICoreWebView2Controller> controller;
  com::Ref<wv::ICoreWebView2> webview;
  PageBehaviour behaviour{window, config.product_name};
  Frames frames;
  // What the host's built-in calls reach: the identity, the window, the page's listeners.
  webhost::PageHost page_host;
  // The dialog service, with the main window as the owner of the dialogs that are modal to it.
  AppHandle app{.dialogs = &platform::system_dialog_service(), .dialog_owner = window, .host = &page_host};
  // Files dropped on the page, reported to the page shown (declared after what it reaches).
  FileDrops file_drops;
  // The handlers of the webview's events, which reach what is declared above: declared last, they
  // go first.
  com::Subscriptions events;

  void fail(const std::string& description) {
    if (failed) std::exchange(failed, nullptr)(description);
  }

  // A completion handler that runs `step` of this engine, if it still lives when the engine's step
  // completes.
  template <typename Handler, typename... Args>
  com::Ref<Handler> completion(HRESULT (Engine::*step)(Args...)) {
    return com::callback<Handler>([self = self, step](Args... args) {
      const auto engine = self.lock();
      return engine ? (engine.get()->*step)(args...) : S_OK;
    });
  }

  HRESULT environment_created(HRESULT result, wv::ICoreWebView2Environment* created) {
    if (FAILED(result) || !created) {
      fail(failure("the WebView2 environment cannot be created", result));
      return S_OK;
    }
    environment = com::Ref<wv::ICoreWebView2Environment>::keep(created);
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        window, completion<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&Engine::controller_created)
                    .get());
    if (FAILED(asked)) fail(failure("the WebView2 controller cannot be created", asked));
    return S_OK;
  }

  HRESULT controller_created(HRESULT result, wv::ICoreWebView2Controller* created) {
    if (FAILED(result) || !created) {
      fail(failure("the WebView2 controller cannot be created", result));
      return S_OK;
    }
    controller = com::Ref<wv::ICoreWebView2Controller>::keep(created);
    HRESULT step = controller->get_CoreWebView2(webview.receive());
    if (SUCCEEDED(step)) step = apply_settings();
    if (SUCCEEDED(step)) step = connect_bridge();
    if (SUCCEEDED(step)) step = connect_window_behaviour();
    if (SUCCEEDED(step)) step = connect_file_drops();
    if (SUCCEEDED(step)) step = connect_downloads(events, webview.get(), window, &app, config.site, &frames);
    if (FAILED(step)) {
      fail(failure("the WebView2 webview cannot be set up", step));
      return S_OK;
    }
    RECT client;
    GetClientRect(window, &client);
    controller->put_Bounds(client);
    controller->put_IsVisible(TRUE);
    if (settings.focused) controller->MoveFocus(wv::kMoveFocusProgrammatic);
    return S_OK;
  }

  // The engine adds a page script asynchronously: a document created before its completion handler
  // ran may lack it. The page is loaded once every script is in place.
  int scripts_pending = 0;

  HRESULT add_page_script(const std::wstring& script) {
    ++scripts_pending;
    const HRESULT added = webview->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        completion<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(&Engine::script_added).get());
    if (FAILED(added)) --scripts_pending;
    return added;
  }

  HRESULT script_added(HRESULT result, LPCWSTR) {
    if (FAILED(result)) {
      fail(failure("the WebView2 webview cannot be set up", result));
    } else if (--scripts_pending == 0 && failed) {
      webview->Navigate(wide(settings.url).c_str());
    }
    return S_OK;
  }

  // The bridge: its page script in every document, the page modules' scripts after it, and the
  // page's messages.
  HRESULT connect_bridge() {
    HRESULT step = add_page_script(bridge_page_script());
    if (FAILED(step)) return step;
    step = add_module_scripts();
    if (FAILED(step)) return step;
    step = events.keep(com::subscribe(webview, &wv::ICoreWebView2::add_WebMessageReceived,
                                      &wv::ICoreWebView2::remove_WebMessageReceived,
                                      [this](wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
                                        return message_received(args);
                                      }));
    if (FAILED(step)) return step;
    step = follow_pages();
    if (FAILED(step)) return step;
    return frames.follow(webview.get(), [this](BridgeMessage message, FrameNumber frame) { call(message, frame); });
  }

  // Added in order after the bridge's script: the engine runs a document's scripts in the order
  // they were added.
  HRESULT add_module_scripts() {
    for (const std::wstring& script : module_page_scripts()) {
      const HRESULT added = add_page_script(script);
      if (FAILED(added)) return added;
    }
    return S_OK;
  }

  // The main document shown: a new one is committed when its content starts loading, before any
  // of its scripts runs.
  DocumentToken main_document = kNoDocument;

  // The host's built-ins in the page shown: its events are delivered by a script in it, and its
  // listeners go with it when a new document starts loading.
  HRESULT follow_pages() {
    page_host.run_script = [this](const std::string& script) { webview->ExecuteScript(wide(script).c_str(), nullptr); };
    return events.keep(com::subscribe(webview, &wv::ICoreWebView2::add_ContentLoading,
                                      &wv::ICoreWebView2::remove_ContentLoading, [this](wv::ICoreWebView2*, IUnknown*) {
                                        ++main_document;
                                        page_host.listeners = webhost::EventListeners{};
                                        file_drops.new_document();
                                        return S_OK;
                                      }));
  }

  HRESULT message_received(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    BridgeMessage message{.source = engine_string(args, &wv::ICoreWebView2WebMessageReceivedEventArgs::get_Source),
                          .shown_url = engine_string(webview.get(), &wv::ICoreWebView2::get_Source),
                          .json = engine_string(args, &wv::ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson)};
    // The page script's reports of files dragged over the page are no calls.
    if (file_drops.page_message(message, args)) return S_OK;
    call(std::move(message), kMainDocument);
    return S_OK;
  }

  // One message of the main document or of a frame: its reply goes back to the document that
  // called, through the window's thread whichever thread answers.
  void call(BridgeMessage message, FrameNumber frame) {
    message.shown_url = engine_string(webview.get(), &wv::ICoreWebView2::get_Source);
    const HWND to = window;
    // A message of the main frame from a document other than the one shown (posted before it was
    // replaced) gets no reply.
    const bool from_shown = !message.source.empty() && origin_text(message.source) == origin_text(message.shown_url);
    const DocumentToken caller =
        frame != kMainDocument ? frames.document_of(frame) : from_shown ? main_document : kNoDocument;
    handle_bridge_message(message, &app, [to, frame, caller](std::string reply) {
      post_reply(to, std::move(reply), caller, frame);
    });
  }

  // The local origin served from the embedded files, what the window does by itself, and the guard
  // against dropped files replacing the page.
  HRESULT connect_window_behaviour() {
    HRESULT step =
        serve_local_origin(events, webview.get(), environment, assets::embedded_files(), config.security.csp);
    com::Ref<wv::ICoreWebView2Settings> page;
    if (SUCCEEDED(step)) step = webview->get_Settings(page.receive());
    if (SUCCEEDED(step)) step = behaviour.connect(webview.get(), page.get());
    if (SUCCEEDED(step)) step = block_file_navigations(events, webview.get());
    return step;
  }

  // Files dropped on the page reach it as the host's drag events, from the engine's own drop: the
  // page script reports them, after the bridge's and the modules' scripts.
  HRESULT connect_file_drops() {
    const HRESULT added = add_page_script(file_drops_page_script());
    if (FAILED(added)) return added;
    return file_drops.connect(controller.get(), [this](const webhost::DragEvent& event) {
      webhost::emit_event(page_host, event.name, event.payload);
    });
  }

  // The page settings of the window that the engine has a switch for; the others keep the
  // engine's defaults, which are the settings' values.
  HRESULT apply_settings() {
    com::Ref<wv::ICoreWebView2Settings> page;
    HRESULT step = webview->get_Settings(page.receive());
    if (SUCCEEDED(step)) step = page->put_IsScriptEnabled(settings.javascript);
    if (SUCCEEDED(step)) step = page->put_IsWebMessageEnabled(TRUE);  // the command bridge's transport
    if (SUCCEEDED(step)) step = page->put_IsZoomControlEnabled(settings.zoom_hotkeys);
    // The browser's developer tools and its own shortcuts (F12, Ctrl+Shift+I, F5, Alt+Left...) are
    // no part of the program, as its Linux webview refuses its inspector; no test needs them.
    if (SUCCEEDED(step)) step = page->put_AreDevToolsEnabled(FALSE);
    if (SUCCEEDED(step)) {
      if (const auto with_keys = page.query<wv::ICoreWebView2Settings3>()) {
        step = with_keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
      }
    }
    return step;
  }
};

Webview::Webview(HWND window, const HostConfig& config, Failed failed)
    : engine_(new Engine{.window = window, .config = config, .failed = std::move(failed)}) {
  engine_->self = engine_;
  engine_->page_host.config = &config;
  engine_->page_host.window_label = std::string(config.window.label);
}

Webview::~Webview() {
  if (engine_->controller) engine_->controller->Close();
}

bool Webview::start(const webview2::LoadedRuntime& runtime, const std::wstring& data_folder) {
  const auto handler = engine_->completion<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      &Engine::environment_created);
  HRESULT asked;
  if (runtime.entry.source == webview2::RuntimeSource::kLoaderBesideProgram) {
    const auto create = reinterpret_cast<wv::CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(runtime.create_environment));
    asked = create(nullptr, data_folder.c_str(), nullptr, handler.get());
  } else {
    const auto create = reinterpret_cast<wv::CreateEnvironmentWithOptionsInternal>(
        reinterpret_cast<void*>(runtime.create_environment));
    asked = create(true, wv::kInstalledRuntime, data_folder.c_str(), nullptr, handler.get());
  }
  if (FAILED(asked)) {
    engine_->fail(failure("the WebView2 environment cannot be created", asked));
    return false;
  }
  return true;
}

void Webview::resize(RECT client) {
  if (engine_->controller) engine_->controller->put_Bounds(client);
  engine_->behaviour.window_resized();
}

void Webview::focus_page() {
  if (engine_->controller) engine_->controller->MoveFocus(wv::kMoveFocusProgrammatic);
}

void Webview::window_moved() {
  if (engine_->controller) engine_->controller->NotifyParentWindowPositionChanged();
}

bool Webview::close_requested() { return engine_->behaviour.close_requested(); }

void Webview::deliver_reply(const std::string& json, DocumentToken document, FrameNumber frame) {
  if (!engine_->webview) return;
  if (frame != kMainDocument) {
    engine_->frames.post(frame, json, document);
    return;
  }
  if (document == kNoDocument || document != engine_->main_document) return;
  engine_->webview->PostWebMessageAsJson(wide(json).c_str());
}

std::wstring webview_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return {};
  std::wstring folder = std::wstring(local) + L"\\" + wide(identifier);
  CoTaskMemFree(local);
  return folder;
}

}  // namespace sarvex::win32host
