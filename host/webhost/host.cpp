#include "webhost/host.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "identity.h"
#include "webhost/app.h"
#include "webhost/asset_scheme.h"
#include "webhost/logic/builtins.h"
#include "webhost/downloads.h"
#include "webhost/drag_drop.h"
#include "glib/owners.h"
#include "webhost/logic/bridge_script.h"
#include "wire/messages.h"
#include "webhost/message_transport.h"
#include "webhost/window_behaviour.h"

#ifdef SARVEX_TEST_BUILD
#include "webhost/ipc_scheme.h"
#endif

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

// 8 MiB, given explicitly to the thread of create_context() so that its stack does not depend on
// the system's default for threads.
constexpr std::size_t kContextStack = 8u * 1024 * 1024;
constexpr std::size_t kKeyBytes = 32;  // 256 bits

// Gives the 32 random bytes as 64 lower-case hex digits, or the system's reason for failing. There
// is no weaker fallback: without random bytes there is no key.
std::expected<std::string, std::string> make_key() {
  unsigned char raw[kKeyBytes];
  std::size_t filled = 0;
  // getrandom() may be interrupted by a signal or return fewer bytes than asked for, so each round
  // continues at `filled` until the whole buffer is written.
  while (filled < sizeof raw) {
    const ssize_t got = getrandom(raw + filled, sizeof raw - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string("cannot generate the bridge key: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // High half first: the byte 0xA7 appends "a", then "7".
  for (unsigned char byte : raw) {
    key += kHex[byte >> 4];
    key += kHex[byte & 15];
  }
  return key;
}

// --- automation (test builds) ----------------------------------------------------------------

#ifdef SARVEX_TEST_BUILD
bool wants_automation(std::span<char*> argv) {
  // Starts at 1 to pass over the program's name; null entries are skipped because strcmp() cannot
  // take them.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] && std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

// The session drives the existing main view instead of getting a new one. WebKit accepts only a
// view created with "is-controlled-by-automation" set, which create_main_window() does from
// app.automation.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App*>(data)->view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  App& app = *static_cast<App*>(data);
  const Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), std::string(app.context.config.package_name).c_str());
  webkit_application_info_set_version(info.get(), identity::kVersionMajor, identity::kVersionMinor,
                                      identity::kVersionPatch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), &app);
}

// The stand-in site's certificate, trusted by test builds only.
void trust_test_certificate(App& app) {
  const char* path = g_getenv("SARVEX_TEST_SITE_CERT");
  if (!path) return;
  GError* failure = nullptr;
  const auto cert = adopt(g_tls_certificate_new_from_file(path, &failure));
  // Takes ownership of the GError, if any. GLib sets it whenever the certificate comes back null,
  // so the message can be read in the branch below.
  const GErrorPtr error(failure);
  if (!cert) {
    g_printerr("sarvex: test certificate %s: %s\n", path, error->message);
    return;
  }
  const std::string site(app.context.config.site);
  // A site address that does not parse skips only this exception; the one for "localhost" is still
  // made.
  if (const GUriPtr uri{g_uri_parse(site.c_str(), G_URI_FLAGS_NONE, nullptr)}) {
    webkit_web_context_allow_tls_certificate_for_host(app.web_context.get(), cert.get(), g_uri_get_host(uri.get()));
  }
  // The same server reached as "localhost" is a page of another host, which the tests need too.
  webkit_web_context_allow_tls_certificate_for_host(app.web_context.get(), cert.get(), "localhost");
}
#endif

// The engine serves every page of any program to a remote inspector on the port these variables
// name, where any local process could then run script in the site's page. The released program
// clears them before the engine starts; test builds keep them.
void ignore_inspector_variables() {
#ifndef SARVEX_TEST_BUILD
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
}

// --- set-up as the loop starts ---------------------------------------------------------------

std::expected<void, std::string> make_folder(const std::string& path) {
  // A folder that exists already counts as success and keeps its permissions; 0700 applies to the
  // folders created here, missing parents included.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
  }
  return {};
}

// The webview's data (cookies, storage) in the per-user data folder named by the identifier,
// and its cache in the per-user cache folder under the same name.
std::expected<GObjectPtr<WebKitWebContext>, std::string> make_web_context(const HostConfig& config) {
  if (config.window.incognito) {  // nothing kept from one run to the next
    const auto manager = adopt(webkit_website_data_manager_new_ephemeral());
    return adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
  }
  const std::string id(config.identifier);
  // The std::string copies the path before the temporary GChars frees it at the end of the
  // statement; the same holds for the cache path.
  const std::string data_dir = GChars(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr)).get();
  const std::string cache_dir = GChars(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr)).get();
  if (auto made = make_folder(data_dir); !made) return std::unexpected(made.error());
  if (auto made = make_folder(cache_dir); !made) return std::unexpected(made.error());
  // The data manager can be given to a web context only at construction, so it is made first. The
  // context keeps its own reference, and `manager` may be released on return.
  const auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                              "base-cache-directory", cache_dir.c_str(), nullptr));
  auto context =
      adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
  const std::string cookies = data_dir + "/cookies.sqlite";
  // The base data directory alone does not make cookies last: WebKit keeps them in memory unless
  // the cookie manager is given a storage file.
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

// `test_script`: the measurement scheme's page script in test builds, else empty.
GObjectPtr<WebKitUserContentManager> make_page_scripts(const App& app, const std::string& test_script) {
  auto scripts = adopt(webkit_user_content_manager_new());
  // The two null lists mean that no address is excluded: the script runs in every frame of every
  // page. The manager takes its own reference, so the local one is dropped after the call.
  auto add = [&](const std::string& source) {
    const Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(scripts.get(), script.get());
  };
  // Added first because scripts with the same injection time run in the order they were added: the
  // later ones already find Object.prototype frozen.
  if (app.context.config.security.freeze_prototype) add("Object.freeze(Object.prototype);");
  if (!test_script.empty()) add(test_script);
  for (const PageModule& module : app.builder.modules) {
    if (!module.page_script.empty()) add(module.page_script);
  }
  return scripts;
}

GObjectPtr<WebKitSettings> make_settings(const WindowSettings& window) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), window.javascript);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // A page restored from the back/forward cache would come back without its window objects being
  // created again, so the host would not know its documents: going back loads the page anew.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  return settings;
}

void set_icon(GtkWindow* window) {
  const assets::IconPixels& pixels = assets::window_icon_rgba();  // static: outlives the pixbuf
  // Eight bits a sample with alpha make four bytes a pixel, so one row of the image is side * 4
  // bytes.
  const int side = static_cast<int>(assets::kIconSide);
  const auto icon = adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side,
                                                   side * 4, nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

// What the window manager offers to do with the window (X11: the window's Motif functions hint):
// everything, less what a setting takes away. GTK writes the hint itself only to take closing away,
// so it is written here for all three once the window exists. Wayland has no such hint.
void offer_window_functions(GtkWidget* widget, gpointer data) {
  const WindowSettings& settings = static_cast<App*>(data)->context.config.window;
  int taken_away = 0;
  if (!settings.maximizable) taken_away |= GDK_FUNC_MAXIMIZE;
  if (!settings.minimizable) taken_away |= GDK_FUNC_MINIMIZE;
  if (!settings.closable) taken_away |= GDK_FUNC_CLOSE;
  if (taken_away) {  // GDK_FUNC_ALL with other functions: all but those
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | taken_away));
  }
}

// Clears the borrowed pointers while the App lives on. Code that runs later tests them:
// page.run_script, for one, drops its script once `view` is null.
void window_destroyed(GtkWidget*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  app.window = nullptr;
  app.view = nullptr;
  app.page.window_label.clear();
  gtk_main_quit();  // the last window closed
}

// Listeners belong to the page that registered them: a new page starts with none.
void page_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // At this event the new document has replaced the old one. A load that has only started leaves
  // the current page in place, and its listeners with it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<App*>(data)->page.listeners = EventListeners{};
}

// The main window's view. Its first load launches the web process, whose start is most of the
// time to the page's first paint: the program makes the view as soon as the web context exists and
// asks for the page as soon as the window around it is built (open_main_window); what need not come
// first (showing the window, a test build's certificate) is done while that process starts.
void create_main_view(App& app, const WindowSettings& settings, const std::string& test_script) {
  // The engine draws the page's scroll bars in the style of the toolkit setting, read when the view
  // is created; GTK's default is the overlay indicator.
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", settings.overlay_scrollbars, nullptr);
  const auto scripts = make_page_scripts(app, test_script);
  const auto web_settings = make_settings(settings);
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(), "settings",
                                          web_settings.get(), "user-content-manager", scripts.get(),
                                          "is-controlled-by-automation", app.automation, nullptr));
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(app.view, &clear);
  }
  g_signal_connect(app.view, "load-changed", G_CALLBACK(page_changed), &app);
  connect_message_transport(app, app.view);
  block_file_navigations(app.view);
  connect_downloads(app);
}

// The main window around the view, and the view's page.
void open_main_window(App& app, const WindowSettings& settings) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  app.window = GTK_WIDGET(window);
  // The dialogs' owner: set before the page loads and never changed, so that workers read it
  // without a lock; the service looks on the UI thread whether the window still exists.
  app.handle.dialog_owner = window;
  app.page.window_label = settings.label;
  gtk_window_set_title(window, std::string(settings.title).c_str());
  gtk_window_set_default_size(window, static_cast<int>(settings.inner_size.width),
                              static_cast<int>(settings.inner_size.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(settings.min_inner_size.width);
  limits.min_height = static_cast<int>(settings.min_inner_size.height);
  auto hints = GDK_HINT_MIN_SIZE;
  if (settings.max_inner_size) {
    limits.max_width = static_cast<int>(settings.max_inner_size->width);
    limits.max_height = static_cast<int>(settings.max_inner_size->height);
    hints = static_cast<GdkWindowHints>(hints | GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_geometry_hints(window, nullptr, &limits, hints);
  if (settings.centered && can_place(window)) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  if (settings.visible_on_all_workspaces) gtk_window_stick(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_window_get_screen(window))) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_accept_focus(window, settings.focusable);
  set_icon(window);
  g_signal_connect(window, "realize", G_CALLBACK(offer_window_functions), &app);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), &app);

  if (settings.drag_drop) connect_drag_drop(app);
  connect_window_behaviour(app);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(app.view));
  webkit_web_view_load_uri(app.view, std::string(settings.url).c_str());
  if (settings.visible) gtk_widget_show_all(app.window);
  if (settings.focused) gtk_widget_grab_focus(GTK_WIDGET(app.view));
}

// The folder of the bridge's web-process extension, found from the program's own location: the
// installed layout first, then the build tree's, where it sits beside the program.
std::expected<std::string, std::string> extension_folder() {
  // The link names the program file itself, so the folders below are found whatever the working
  // directory is and however the program was started.
  const GChars exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return std::unexpected(std::string("cannot find the program's own location"));
  const GChars dir(g_path_get_dirname(exe.get()));
  std::string looked;
  // Both candidates are relative to the program's folder, and the first that holds the extension
  // as a regular file wins. The folder is returned, not the file, because WebKit is given a
  // directory to load extensions from.
  for (const char* relative : {SARVEX_EXTENSION_INSTALL_DIR, "web-extensions"}) {
    const GChars folder(g_build_filename(dir.get(), relative, nullptr));
    const GChars file(g_build_filename(folder.get(), SARVEX_EXTENSION_FILE, nullptr));
    if (g_file_test(file.get(), G_FILE_TEST_IS_REGULAR)) return std::string(folder.get());
    // Collects the paths tried for the error text: the first stands alone, the second follows
    // after ", ".
    looked += looked.empty() ? "" : ", ";
    looked += file.get();
  }
  return std::unexpected("the bridge's web-process extension is missing (looked for " + looked + ")");
}

// What the extension needs in every web process: the bridge key, which no page's world ever
// holds, and the bridge's scripts.
void hand_over_bridge(const App& app) {
  std::string world = bridge_world_script();
  // With the global API object switched off, the page script is handed over as an empty string;
  // the world script and the key are sent regardless.
  std::string page =
      app.context.config.security.global_api_object ? bridge_page_script(app.builder.modules) : std::string();
  const auto init = wire::encode(wire::Init{app.key, std::move(world), std::move(page)});
  webkit_web_context_set_web_extensions_initialization_user_data(app.web_context.get(), init.get());
}

std::expected<void, std::string> set_up(App& app) {
  auto context = make_web_context(app.context.config);
  if (!context) return std::unexpected(context.error());
  app.web_context = std::move(*context);
  webkit_web_context_set_web_extensions_directory(app.web_context.get(), app.extensions.c_str());
  hand_over_bridge(app);
  webkit_web_context_set_sandbox_enabled(app.web_context.get(), TRUE);
  register_asset_scheme(app);
  std::string test_script;
#ifdef SARVEX_TEST_BUILD
  auto scheme_key = make_key();
  if (!scheme_key) return std::unexpected(scheme_key.error());
  test_script = register_ipc_scheme(app, std::move(*scheme_key));
  if (app.automation) {
    webkit_web_context_set_automation_allowed(app.web_context.get(), TRUE);
    g_signal_connect(app.web_context.get(), "automation-started", G_CALLBACK(automation_started), &app);
  }
#endif
  const WindowSettings& window = app.context.config.window;
  if (window.create_at_startup) {
    create_main_view(app, window, test_script);
    open_main_window(app, window);
  }
#ifdef SARVEX_TEST_BUILD
  // Reading the certificate brings up the TLS backend (about 10 ms): done while the web process
  // starts. The page's first request comes from that process over its connection to the network
  // process, which the engine hands it from this loop once it runs, after the network process was
  // told of the certificate here.
  trust_test_certificate(app);
#endif
  return {};
}

// A plain function as the deleter lets callers own an App through unique_ptr without seeing its
// definition.
void destroy_app(App* app) { delete app; }

}  // namespace

HostBuilder make_builder() { return HostBuilder{}; }

// Repeated calls add up: the commands are appended after those already there.
void add_commands(HostBuilder& builder, std::span<const CommandEntry> commands) {
  builder.commands.insert(builder.commands.end(), commands.begin(), commands.end());
}

// The order of these calls matters: make_page_scripts() adds the modules' scripts in the same
// order, and so they run in it.
void add_page_module(HostBuilder& builder, PageModule module) { builder.modules.push_back(std::move(module)); }

// Runs `make` on a thread with the larger stack and waits for it, so to the caller it is an
// ordinary blocking call.
std::expected<HostContext, std::string> create_context(std::expected<HostContext, std::string> (*make)()) {
  // Lives on this function's stack, which is sound because every path that started the thread
  // joins it before using the result. The optional tells a thread that stored nothing from one
  // that stored an error.
  struct Job {
    std::expected<HostContext, std::string> (*make)();
    std::optional<std::expected<HostContext, std::string>> context;
  } job{make, std::nullopt};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected("failed to create the host context thread");
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* work = static_cast<Job*>(data);
        work->context = work->make();
        return nullptr;
      },
      &job);
  // The attributes are needed only while the thread is being created, so they are released before
  // the result is examined, on success and failure alike.
  pthread_attr_destroy(&attributes);
  // The pthread calls return their error number and do not set errno, hence strerror(started), and
  // strerror(joined) below.
  if (started != 0) {
    return std::unexpected(std::string("failed to spawn the host context thread: ") + std::strerror(started));
  }
  // The join also makes the thread's write to job.context visible here; the field must not be read
  // before it.
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(std::string("failed to join the host context thread: ") + std::strerror(joined));
  }
  if (!job.context) return std::unexpected("failed to create the host context");
  // This may itself be an error from `make`, which goes to the caller unchanged.
  return std::move(*job.context);
}

// Takes over the builder and the context. The steps that can fail come before the App is
// allocated, so an early return leaves no half-built App behind.
std::expected<std::unique_ptr<App, void (*)(App*)>, std::string> build_host(HostBuilder builder, HostContext context,
                                                                          std::span<char*> argv) {
  ignore_inspector_variables();
  // Without its extension the page would have no bridge: the program stops before it opens a window.
  auto extensions = extension_folder();
  if (!extensions) return std::unexpected(extensions.error());
  // Unlike gtk_init(), this returns when no display can be opened, which leaves the program to
  // report the failure itself.
  if (!gtk_init_check(nullptr, nullptr)) {
    // The message names the display given as an argument, else the one in DISPLAY; an unset or
    // empty name is shown as "(none)".
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("DISPLAY");
    return std::unexpected(std::string("failed to initialize GTK: cannot open display ") +
                           (display && *display ? display : "(none)"));
  }
  auto key = make_key();
  if (!key) return std::unexpected(key.error());
  // Allocated once on the heap: the pointers to its members taken below stay valid when the
  // unique_ptr is moved to the caller.
  std::unique_ptr<App, void (*)(App*)> app(new App{}, destroy_app);
  // The names are read from `context` here, before it is moved into the App.
  g_set_prgname(std::string(context.config.package_name).c_str());
  g_set_application_name(std::string(context.config.product_name).c_str());
  app->builder = std::move(builder);
  app->context = std::move(context);
  app->key = std::move(*key);
  app->extensions = std::move(*extensions);
  // Points into the App's own context, so it is set after the move above.
  app->page.config = &app->context.config;
  // Captures the address of app->view, not its value: the view is null now, is set by
  // create_main_window() and becomes null again when the window is destroyed, and each call sees
  // the current state. The script's result is not waited for or reported.
  app->page.run_script = [view = &app->view](const std::string& script) {
    if (*view) {
      webkit_web_view_evaluate_javascript(*view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  };
  app->handle = AppHandle{.dialogs = &platform::system_dialog_service(), .host = &app->page};
#ifdef SARVEX_TEST_BUILD
  app->automation = wants_automation(argv);
#else
  (void)argv;
#endif
  return app;
}

// Gives the exit status: 101 when the set-up fails, with the reason on the error stream, and 0
// once the loop has ended. The loop runs until window_destroyed() calls gtk_main_quit().
int run_host(App& app) {
  if (auto ready = set_up(app); !ready) {
    g_printerr("Failed to setup app: %s\n", ready.error().c_str());
    return 101;
  }
  gtk_main();
  return 0;
}

}  // namespace sarvex::webhost
