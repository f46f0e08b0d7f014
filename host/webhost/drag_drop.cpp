#include "webhost/drag_drop.h"

#include <cstring>
#include <string>
#include <vector>

#include "webhost/app.h"
#include "glib/owners.h"
#include "webhost/logic/drag_events.h"

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

// What the view's handlers share; owned by the view.
struct DragSite {
  App* app = nullptr;
  DragTrack track;
  GObjectPtr<GdkDragContext> held;  // a reference to track.drag, so its address stays its own
  guint leave_source = 0;          // a leave waiting to see whether a drop follows it
};

GdkDragContext* tracked_context(const DragSite& site) {
  return static_cast<GdkDragContext*>(const_cast<void*>(site.track.drag));
}

void hold_tracked(DragSite& site) {
  GdkDragContext* current = tracked_context(site);
  if (current == site.held.get()) return;
  site.held = current ? retain(current) : nullptr;
}

void emit(DragSite& site, const DragEvent& event) { emit_event(site.app->page, event.name, event.payload); }

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

// A file: URI names a file here when it has no host, or this machine's.
bool names_local_host(const gchar* host) {
  return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

std::vector<std::string> local_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  const GStrv uris(gtk_selection_data_get_uris(selection));  // null unless the data is a URI list
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri; ++uri) {
    gchar* host_out = nullptr;
    const GChars path(g_filename_from_uri(*uri, &host_out, nullptr));  // null for URIs other than file:
    const GChars host(host_out);
    if (path && names_local_host(host.get())) paths.emplace_back(path.get());
  }
  return paths;
}

gboolean settle_leave(gpointer data) {
  auto& site = *static_cast<DragSite*>(data);
  site.leave_source = 0;
  if (auto event = drag_left(site.track)) emit(site, *event);
  return G_SOURCE_REMOVE;
}

void settle_pending_leave(DragSite& site) {
  if (!site.leave_source) return;
  g_source_remove(site.leave_source);
  settle_leave(&site);
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto& site = *static_cast<DragSite*>(data);
  settle_pending_leave(site);
  const bool new_drag = context != site.track.drag;
  if (auto event = drag_motion(site.track, context, new_drag ? offers_uri_list(context) : site.track.offers_uris,
                               DragPosition{x, y})) {
    emit(site, *event);
  }
  hold_tracked(site);
  return FALSE;
}

// WebKit asks for the drag's data on its first motion; the URI list comes here (x = y = 0).
void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
                      gpointer data) {
  auto& site = *static_cast<DragSite*>(data);
  if (context != site.track.drag) return;
  for (const DragEvent& event : drag_paths_received(site.track, context, local_paths(selection))) emit(site, event);
  hold_tracked(site);
}

// GTK reports a leave just before every drop: settle it only once the drop had its turn.
void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto& site = *static_cast<DragSite*>(data);
  if (!site.leave_source) site.leave_source = g_idle_add(settle_leave, &site);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto& site = *static_cast<DragSite*>(data);
  if (site.leave_source) {
    g_source_remove(site.leave_source);
    site.leave_source = 0;
  }
  if (auto event = drag_dropped(site.track, context, DragPosition{x, y})) emit(site, *event);
  hold_tracked(site);
  return FALSE;
}

void free_site(gpointer data) {
  auto* site = static_cast<DragSite*>(data);
  if (site->leave_source) g_source_remove(site->leave_source);
  delete site;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* scheme = g_uri_peek_scheme(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (!scheme || std::strcmp(scheme, "file") != 0) return FALSE;  // peek gives the scheme in lower case
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void connect_drag_drop(App& app) {
  auto* site = new DragSite{.app = &app};
  GObject* view = G_OBJECT(app.view);
  g_object_set_data_full(view, "sarvex-drag-site", site, free_site);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), site);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), site);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), site);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), site);
}

void block_file_navigations(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace sarvex::webhost
