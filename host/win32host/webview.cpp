#include "win32host/webview.h"

#include <shlobj.h>

#include <cstdio>
#include <optional>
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
#include "win32host/stopped_page.h"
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

// What lasts from one engine to the next: the window, the configuration, what the host's
// built-in calls reach, and the engine in use.
struct Webview::Engine {
  HWND window;
  const HostConfig& config;
  Failed failed;
  const WindowSettings& settings = config.window;
  // What the host's built-in calls reach: the identity, the window, the page's listeners.
  webhost::PageHost page_host;
  // The dialog service, with the main window as the owner of the dialogs that are modal to it.
  AppHandle app{.dialogs = &platform::system_dialog_service(), .dialog_owner = window, .host = &page_host};
  // Where the engine comes from, kept to make another.
  std::optional<webview2::LoadedRuntime> runtime;
  std::wstring data_folder;
  std::uint64_t engines = 0;
  std::shared_ptr<Browser> browser;  // the engine in use, or the one that is gone
  // Shown while no engine shows the page (declared after what its button reaches).
  StoppedPage stopped;

  bool alive() const;

  void fail(const std::string& description) {
    if (failed) std::exchange(failed, nullptr)(description);
  }

  // Makes an engine and asks it for its environment; the rest follows as the engine completes each
  // step. False when the runtime refuses at once.
  bool start();

  // The browser process of `gone` exited: its webview is closed and no event of it comes again.
  // The window shows the stopped page, whose button makes another engine; the dead one is closed
  // once the engine's handler has returned.
  void engine_gone(Browser& gone);

  void show_stopped_page() {
    stopped.show(window, user_language(), site_of(std::string(settings.url)), [this] { restart(); });
  }

  void restart() {
    stopped.set_starting(true);
    start();
  }

  // An engine made again could not be set up: the stopped page again, whose button tries once more.
  void restart_failed(const std::string& description) {
    std::fprintf(stderr, "sarvex: the webview cannot be started again: %s\n", description.c_str());
    show_stopped_page();
  }

  // An engine is set up and about to show the site's page.
  void engine_ready() { stopped.hide(); }
};

// One engine: its environment, the controller filling the window's client area and its webview,
// and what follows their events. Its browser process may exit, taking the webview with it; the
// window then makes another (Engine::restart).
struct Webview::Browser : std::enable_shared_from_this<Browser> {
  Engine& host;
  std::uint64_t number;  // from 1, one more for each engine the window makes
  com::Ref<wv::ICoreWebView2Environment> environment;
  com::Ref<wv::ICoreWebView2Controller> controller;
  com::Ref<wv::ICoreWebView2> webview;
  PageBehaviour behaviour;
  Frames frames;
  // Files dropped on the page, reported to the page shown.
  FileDrops file_drops;
  // The engine adds a page script asynchronously: a document created before its completion handler
  // ran may lack it. The page is loaded once every script is in place.
  int scripts_pending = 0;
  // The main document shown: a new one is committed when its content starts loading, before any
  // of its scripts runs.
  DocumentToken main_document = kNoDocument;
  bool gone = false;    // its browser process exited, or it could not be set up
  bool closed = false;  // Close was called: the engine has let go of the handlers
  // The handlers of its webview's events, which reach what is declared above: declared last, they
  // go first.
  com::Subscriptions events;

  Browser(Engine& engine, std::uint64_t count);
  ~Browser() { close(); }

  // The engine's handlers run until Close or until this goes, which removes them; the completion of
  // a step asked of the engine holds the browser weakly, as it may come once the window has made
  // another.
  template <typename Handler, typename Step>
  com::Ref<Handler> weakly(Step step) {
    return com::callback<Handler>([self = weak_from_this(), step](auto... results) -> HRESULT {
      const auto held = self.lock();
      return held && !held->gone ? (held.get()->*step)(results...) : S_OK;
    });
  }

  bool start();
  void fail(const std::string& description);
  void close() {
    if (controller && !closed) controller->Close();
    closed = true;
  }

  HRESULT environment_created(HRESULT result, wv::ICoreWebView2Environment* created) {
    if (FAILED(result) || !created) {
      fail(failure("the WebView2 environment cannot be created", result));
      return S_OK;
    }
    environment = com::Ref<wv::ICoreWebView2Environment>::keep(created);
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        host.window,
        weakly<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(&Browser::controller_created).get());
    if (FAILED(asked)) fail(failure("the WebView2 controller cannot be created", asked));
    return S_OK;
  }

  HRESULT controller_created(HRESULT result, wv::ICoreWebView2Controller* created);

  HRESULT script_added(HRESULT result, LPCWSTR) {
    if (FAILED(result)) {
      fail(failure("the WebView2 webview cannot be set up", result));
    } else if (--scripts_pending == 0) {
      webview->Navigate(wide(host.settings.url).c_str());
    }
    return S_OK;
  }

  HRESULT add_page_script(const std::wstring& script) {
    ++scripts_pending;
    const HRESULT added = webview->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        weakly<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(&Browser::script_added).get());
    if (FAILED(added)) --scripts_pending;
    return added;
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

  // The host's built-ins in the page shown: its listeners go with it when a new document starts
  // loading.
  HRESULT follow_pages() {
    return events.keep(com::subscribe(webview, &wv::ICoreWebView2::add_ContentLoading,
                                      &wv::ICoreWebView2::remove_ContentLoading, [this](wv::ICoreWebView2*, IUnknown*) {
                                        ++main_document;
                                        host.page_host.listeners = webhost::EventListeners{};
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

  // A caller's token as its reply carries it: the engine's number and the document's, for a new
  // engine counts its documents (and its frames theirs) from 1 again.
  DocumentToken reply_token(DocumentToken document) const {
    return document == kNoDocument ? kNoDocument : number << 32 | document;
  }

  // One message of the main document or of a frame: its reply goes back to the document that
  // called, through the window's thread whichever thread answers.
  void call(BridgeMessage message, FrameNumber frame);

  // The local origin served from the embedded files, what the window does by itself, and the guard
  // against dropped files replacing the page.
  HRESULT connect_window_behaviour() {
    HRESULT step =
        serve_local_origin(events, webview.get(), environment, assets::embedded_files(), host.config.security.csp);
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
      webhost::emit_event(host.page_host, event.name, event.payload);
    });
  }

  // The page settings of the window that the engine has a switch for; the others keep the
  // engine's defaults, which are the settings' values.
  HRESULT apply_settings() {
    const WindowSettings& settings = host.settings;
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

bool Webview::Engine::alive() const { return browser && !browser->gone; }

bool Webview::Engine::start() {
  browser.reset();  // the one that is gone, closed already
  browser = std::make_shared<Browser>(*this, ++engines);
  return browser->start();
}

void Webview::Engine::engine_gone(Browser& gone) {
  gone.gone = true;
  if (&gone != browser.get()) return;
  post_task(window, [this, dead = std::weak_ptr<Browser>(browser)] {
    const auto held = dead.lock();
    if (!held || held != browser) return;  // another engine was made meanwhile
    held->close();
    show_stopped_page();
  });
}

Webview::Browser::Browser(Engine& engine, std::uint64_t count)
    : host(engine), number(count), behaviour(engine.window, engine.config.product_name, [this] { host.engine_gone(*this); }) {}

bool Webview::Browser::start() {
  const webview2::LoadedRuntime& runtime = *host.runtime;
  const auto handler =
      weakly<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(&Browser::environment_created);
  HRESULT asked;
  if (runtime.entry.source == webview2::RuntimeSource::kLoaderBesideProgram) {
    // The loader looks for the runtime itself, from the fixed-version folder beside the program
    // when there is one.
    const auto create = reinterpret_cast<wv::CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(runtime.create_environment));
    const std::wstring folder = wide(runtime.entry.browser_folder);
    asked = create(folder.empty() ? nullptr : folder.c_str(), host.data_folder.c_str(), nullptr, handler.get());
  } else {
    const auto create = reinterpret_cast<wv::CreateEnvironmentWithOptionsInternal>(
        reinterpret_cast<void*>(runtime.create_environment));
    const int kind = runtime.entry.source == webview2::RuntimeSource::kFixedVersion ? wv::kFixedVersionRuntime
                                                                                    : wv::kInstalledRuntime;
    asked = create(true, kind, host.data_folder.c_str(), nullptr, handler.get());
  }
  if (FAILED(asked)) {
    fail(failure("the WebView2 environment cannot be created", asked));
    return false;
  }
  return true;
}

// The first engine not set up stops the program, as any start-up failure does; one made again
// leaves the stopped page, whose button tries once more.
void Webview::Browser::fail(const std::string& description) {
  if (gone) return;
  gone = true;
  if (number == 1) {
    host.fail(description);
  } else {
    close();
    host.restart_failed(description);
  }
}

HRESULT Webview::Browser::controller_created(HRESULT result, wv::ICoreWebView2Controller* created) {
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
  if (SUCCEEDED(step)) {
    step = connect_downloads(events, webview.get(), host.window, &host.app, host.config.site, &frames);
  }
  if (FAILED(step)) {
    fail(failure("the WebView2 webview cannot be set up", step));
    return S_OK;
  }
  host.engine_ready();
  RECT client;
  GetClientRect(host.window, &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
  // An engine made again takes the keyboard from the stopped page's button the user pressed.
  if (host.settings.focused || (number > 1 && GetActiveWindow() == host.window)) {
    controller->MoveFocus(wv::kMoveFocusProgrammatic);
  }
  return S_OK;
}

void Webview::Browser::call(BridgeMessage message, FrameNumber frame) {
  message.shown_url = engine_string(webview.get(), &wv::ICoreWebView2::get_Source);
  const HWND to = host.window;
  // A message of the main frame from a document other than the one shown (posted before it was
  // replaced) gets no reply.
  const bool from_shown = !message.source.empty() && origin_text(message.source) == origin_text(message.shown_url);
  const DocumentToken caller =
      reply_token(frame != kMainDocument ? frames.document_of(frame) : from_shown ? main_document : kNoDocument);
  handle_bridge_message(message, &host.app, [to, frame, caller](std::string reply) {
    post_reply(to, std::move(reply), caller, frame);
  });
}

Webview::Webview(HWND window, const HostConfig& config, Failed failed)
    : engine_(new Engine{.window = window, .config = config, .failed = std::move(failed)}) {
  Engine* engine = engine_.get();
  engine->page_host.config = &config;
  engine->page_host.window_label = std::string(config.window.label);
  // The host's events are delivered by a script in the page shown.
  engine->page_host.run_script = [engine](const std::string& script) {
    if (engine->alive() && engine->browser->webview) engine->browser->webview->ExecuteScript(wide(script).c_str(), nullptr);
  };
}

Webview::~Webview() = default;

bool Webview::start(const webview2::LoadedRuntime& runtime, const std::wstring& data_folder) {
  engine_->runtime = runtime;
  engine_->data_folder = data_folder;
  return engine_->start();
}

void Webview::resize(RECT client) {
  engine_->stopped.resize(client);
  if (!engine_->alive()) return;
  if (engine_->browser->controller) engine_->browser->controller->put_Bounds(client);
  engine_->browser->behaviour.window_resized();
}

void Webview::focus_page() {
  if (engine_->stopped.shown()) {
    engine_->stopped.focus();
  } else if (engine_->alive() && engine_->browser->controller) {
    engine_->browser->controller->MoveFocus(wv::kMoveFocusProgrammatic);
  }
}

void Webview::window_moved() {
  if (engine_->alive() && engine_->browser->controller) engine_->browser->controller->NotifyParentWindowPositionChanged();
}

// With no engine there is no page to ask: the window closes at once.
bool Webview::close_requested() { return engine_->alive() && engine_->browser->behaviour.close_requested(); }

void Webview::deliver_reply(const std::string& json, DocumentToken document, FrameNumber frame) {
  Browser* browser = engine_->alive() ? engine_->browser.get() : nullptr;
  if (!browser || !browser->webview || document >> 32 != browser->number) return;  // asked of an engine gone
  const DocumentToken asked = document & 0xFFFFFFFFu;
  if (frame != kMainDocument) {
    browser->frames.post(frame, json, asked);
    return;
  }
  if (asked == kNoDocument || asked != browser->main_document) return;
  browser->webview->PostWebMessageAsJson(wide(json).c_str());
}

std::wstring webview_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) return {};
  std::wstring folder = std::wstring(local) + L"\\" + wide(identifier);
  CoTaskMemFree(local);
  return folder;
}

}  // namespace sarvex::win32host
