#include "webhost/downloads.h"

#include <string>

#include <libsoup/soup.h>

#include "webhost/app.h"
#include "glib/owners.h"
#include "webhost/logic/downloads.h"

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

// The site's page shown in the main view, downloading from its own origin.
bool from_the_site(const App& app, WebKitDownload* download) {
  if (!app.view || webkit_download_get_web_view(download) != app.view) return false;
  const char* shown = webkit_web_view_get_uri(app.view);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
  return shown && source && download_from_site(app.context.config.site, shown, source);
}

gboolean choose_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const DialogRequest request{.title = std::string(kDownloadSaveTitle),
                              .suggested_name = std::string(suggested_name ? suggested_name : ""),
                              .starting_folder = std::string(downloads ? downloads : g_get_home_dir()),
                              .modal_to_main_window = true};
  const auto path = app.handle.dialogs->save_file(app.handle.dialog_owner, request);
  if (!path) {
    webkit_download_cancel(download);  // the user cancelled: nothing is written
    return TRUE;
  }
  const GChars uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, TRUE);  // the save dialog asked already
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (!from_the_site(app, download)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_destination), &app);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// A response that a frame other than the main one would save is refused before it becomes a
// download, since the download itself no longer says which frame asked for it.
gboolean response_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!is_attachment(response) && webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void connect_downloads(App& app) {
  g_signal_connect(app.web_context.get(), "download-started", G_CALLBACK(download_started), &app);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(response_policy), &app);
}

}  // namespace sarvex::webhost
