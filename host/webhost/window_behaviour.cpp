#include "webhost/window_behaviour.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdk/gdkwayland.h>

#include "webhost/app.h"
#include "webhost/logic/load_retry.h"
#include "webhost/logic/window_pages.h"

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

constexpr char kStateKey[] = "sarvex-window-state";

struct LeaveQuestion;

// What the window's handlers share; owned by the view.
struct WindowState {
  App* app = nullptr;
  LeaveQuestion* asking = nullptr;  // the leave-page question while it is shown
  bool own_page_coming = false;     // a page of ours was asked for and has not committed yet
  LoadRetry retry;                  // while the page shown is ours for a failed navigation: its tries
  guint retry_timer = 0;            // the wait before the next try, while one runs
  bool may_open = false;            // the user's last press has not opened anything yet
  ~WindowState();
};

// One leave-page question and the engine's dialog it answers; owned by its GTK dialog.
struct LeaveQuestion {
  GtkWidget* widget = nullptr;
  Owned<WebKitScriptDialog, webkit_script_dialog_unref> dialog;
  WindowState* state = nullptr;          // null once the view went
  bool leave = false;
};

WindowState::~WindowState() {
  if (asking) asking->state = nullptr;
  if (retry_timer) g_source_remove(retry_timer);
}

PageLanguage user_language() {
  std::vector<std::string_view> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  return page_language(names);
}

// The site of an address as a person names it: its host, and its port when it has one.
std::string site_of(const char* uri) {
  if (!uri) return {};
  const GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed || !g_uri_get_host(parsed.get()) || !*g_uri_get_host(parsed.get())) return uri;
  std::string site = g_uri_get_host(parsed.get());
  if (g_uri_get_port(parsed.get()) > 0) site += ":" + std::to_string(g_uri_get_port(parsed.get()));
  return site;
}

// --- closing -----------------------------------------------------------------------------------

void leave_answered(GtkDialog* widget, gint response, gpointer data) {
  static_cast<LeaveQuestion*>(data)->leave = response == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// However the question goes (answered, or with the window), the page learns the answer: staying
// unless "Quitter" was chosen.
void question_gone(GtkWidget*, gpointer data) {
  const std::unique_ptr<LeaveQuestion> question(static_cast<LeaveQuestion*>(data));
  webkit_script_dialog_confirm_set_confirmed(question->dialog.get(), question->leave);
  webkit_script_dialog_close(question->dialog.get());
  if (question->state) question->state->asking = nullptr;
}

// The engine's question before a page with unsaved work is left (closing, reloading, going back),
// asked in French and without holding the loop: the page waits for the answer.
gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  auto& state = *static_cast<WindowState*>(data);
  GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(state.app->window), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kLeaveQuestion.data());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", kLeaveExplanation.data());
  gtk_window_set_title(GTK_WINDOW(question), std::string(state.app->context.config.product_name).c_str());
  gtk_dialog_add_button(GTK_DIALOG(question), kLeaveCancel.data(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), kLeaveConfirm.data(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);  // Return keeps the work
  gtk_window_set_destroy_with_parent(GTK_WINDOW(question), TRUE);
  state.asking = new LeaveQuestion{question, decltype(LeaveQuestion::dialog)(webkit_script_dialog_ref(dialog)), &state};
  g_signal_connect(question, "response", G_CALLBACK(leave_answered), state.asking);
  g_signal_connect(question, "destroy", G_CALLBACK(question_gone), state.asking);
  gtk_widget_show(question);
  return TRUE;
}

// Closing the window (its button, Alt+F4, the desktop) asks the page first: it may want to keep
// unsaved work. The view's "close" then ends the window.
gboolean close_requested(GtkWidget*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (state.asking) {  // the question is already asked
    gtk_window_present(GTK_WINDOW(state.asking->widget));
    return TRUE;
  }
  // A page that stopped answering cannot say whether it lets go: it does not keep the window.
  if (!webkit_web_view_get_is_web_process_responsive(state.app->view)) return FALSE;
  webkit_web_view_try_close(state.app->view);
  return TRUE;
}

void page_lets_go(WebKitWebView*, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (state.app->window) gtk_widget_destroy(state.app->window);
}

// --- the webview's own pages -----------------------------------------------------------------

void show_own_page(WindowState& state, const std::string& html, const char* uri) {
  state.own_page_coming = true;
  // Shown in place of `uri`, which stays the address the view shows.
  webkit_web_view_load_alternate_html(state.app->view, html.c_str(), uri, nullptr);
}

// --- trying a failed page again ------------------------------------------------------------------

void stop_retry_timer(WindowState& state) {
  if (state.retry_timer) g_source_remove(state.retry_timer);
  state.retry_timer = 0;
}

// Whether the user can see the window: shown, and neither minimized nor withdrawn.
bool window_visible(const WindowState& state) {
  GdkWindow* surface = state.app->window ? gtk_widget_get_window(state.app->window) : nullptr;
  return surface && gtk_widget_get_mapped(state.app->window) &&
         !(gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

void try_again(WindowState& state, const std::optional<std::string>& address) {
  if (!address) return;
  stop_retry_timer(state);
  webkit_web_view_load_uri(state.app->view, address->c_str());
}

gboolean retry_wait_over(gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  state.retry_timer = 0;
  try_again(state, state.retry.wait_over(window_visible(state)));
  return G_SOURCE_REMOVE;
}

// The system reports a change of the network (a connection made, a route added): the failed page
// is tried again at once.
void network_changed(GNetworkMonitor*, gboolean available, gpointer view) {
  auto& state = *static_cast<WindowState*>(g_object_get_data(G_OBJECT(view), kStateKey));
  if (available) try_again(state, state.retry.network_changed(window_visible(state)));
}

// The window can be seen again (restored, mapped): a try that fell due meanwhile is made.
gboolean window_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (!(event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) && window_visible(state)) {
    try_again(state, state.retry.window_shown());
  }
  return FALSE;
}

void page_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = *static_cast<WindowState*>(data);
  if (state.own_page_coming) {
    state.own_page_coming = false;
  } else {
    state.retry.forget();
    stop_retry_timer(state);
  }
}

LoadFailure failure_of(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::address_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailure::secure_connection;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::refused;
      case G_IO_ERROR_TIMED_OUT: return LoadFailure::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadFailure::network_down;
      default: return LoadFailure::other;
    }
  }
  return LoadFailure::other;
}

// Failures that are no failure of the page: a load the user or the program stopped, a navigation
// turned away on purpose or handed to something else.
bool shows_nothing(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         error->domain == WEBKIT_DOWNLOAD_ERROR;
}

gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error, gpointer data) {
  if (shows_nothing(error)) return FALSE;
  auto& state = *static_cast<WindowState*>(data);
  show_own_page(state, failed_load_page(user_language(), uri, site_of(uri), failure_of(error), error->message), uri);
  stop_retry_timer(state);
  const auto wait = state.retry.failed(uri);
  state.retry_timer = g_timeout_add(static_cast<guint>(wait.count()), retry_wait_over, &state);
  return TRUE;
}

void process_stopped(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (!state.app->window) return;  // the window is closing
  state.retry.forget();
  stop_retry_timer(state);
  const std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "about:blank";
  show_own_page(state, stopped_page(user_language(), uri, site_of(uri.c_str())), uri.c_str());
}

// --- new windows -------------------------------------------------------------------------------

// A link or window.open asking for a new window: with the user's gesture, a web address opens in
// the user's browser and a mail address in the desktop's mail handler; nothing else opens, and the
// page gets no window (window.open gives null).
GtkWidget* new_window_requested(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  // One opening per press of the user's: a page's loop in a click handler opens its first address.
  if (!webkit_navigation_action_is_user_gesture(action) || !state.may_open) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || new_window_target(uri) == NewWindowTarget::refused) return nullptr;
  state.may_open = false;
  GError* failure = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(state.app->window), uri, GDK_CURRENT_TIME, &failure)) {
    const GErrorPtr error(failure);
    g_printerr("sarvex: cannot open %s: %s\n", uri, error->message);
  }
  return nullptr;
}

// A press of the user's on the page, before the engine handles it.
gboolean user_pressed(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowState*>(data)->may_open = true;
  return FALSE;
}

// --- Wayland -----------------------------------------------------------------------------------

// The desktop finds the window's icon and name from the desktop entry named by the application
// id, which is the application identifier. GTK sends its own (the program's name) as the window
// is mapped: this replaces it.
void window_mapped(GtkWidget* window, gpointer data) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!GDK_IS_WAYLAND_WINDOW(surface)) return;
  const auto& state = *static_cast<WindowState*>(data);
  gdk_wayland_window_set_application_id(surface, std::string(state.app->context.config.identifier).c_str());
}

}  // namespace

bool can_place(GtkWindow* window) { return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))); }

void connect_window_behaviour(App& app) {
  auto* state = new WindowState{&app};
  g_object_set_data_full(G_OBJECT(app.view), kStateKey, state,
                         [](gpointer data) { delete static_cast<WindowState*>(data); });
  g_signal_connect(app.window, "delete-event", G_CALLBACK(close_requested), state);
  g_signal_connect(app.window, "map", G_CALLBACK(window_mapped), state);
  g_signal_connect(app.window, "window-state-event", G_CALLBACK(window_state_changed), state);
  g_signal_connect(app.view, "close", G_CALLBACK(page_lets_go), state);
  g_signal_connect(app.view, "script-dialog", G_CALLBACK(script_dialog), state);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(page_committed), state);
  g_signal_connect(app.view, "load-failed", G_CALLBACK(load_failed), state);
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(process_stopped), state);
  g_signal_connect(app.view, "create", G_CALLBACK(new_window_requested), state);
  g_signal_connect(app.view, "button-press-event", G_CALLBACK(user_pressed), state);
  g_signal_connect(app.view, "key-press-event", G_CALLBACK(user_pressed), state);
  // Disconnected when the view goes with its state.
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed", G_CALLBACK(network_changed),
                          app.view, G_CONNECT_DEFAULT);
}

}  // namespace sarvex::webhost
