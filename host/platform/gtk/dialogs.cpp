// The dialog service on GTK 3: file dialogs (GtkFileChooserDialog, in-process, no portal) and
// message boxes, shown on the UI thread while the thread that asked waits.
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace sarvex::platform {
namespace {

enum class FileKind { open, save, folder };

// Where one dialog's answer goes; lives on the stack of the thread that waits for it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable closed;
  bool done = false;
  std::optional<std::string> path;

  void finish(std::optional<std::string> answer) {
    std::lock_guard lock(mutex);
    if (done) return;
    done = true;
    path = std::move(answer);
    closed.notify_all();
  }
};

// Shows the dialog on the UI thread (through its loop), then waits there for `waiter`. From the
// UI thread itself the loop is run nested until the dialog closes, as gtk_dialog_run does.
void show_and_wait(Waiter& waiter, GSourceFunc show, gpointer job) {
  if (g_main_context_is_owner(g_main_context_default())) {
    show(job);
    while (true) {
      {
        std::lock_guard lock(waiter.mutex);
        if (waiter.done) return;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  g_main_context_invoke(nullptr, show, job);
  std::unique_lock lock(waiter.mutex);
  waiter.closed.wait(lock, [&] { return waiter.done; });
}

// The window to show a dialog over, looked up on the UI thread: the owner while it is still one of
// the toolkit's windows, none once it has been destroyed (a dialog asked for meanwhile is shown
// without one rather than over a window that is gone).
GtkWindow* parent_window(DialogOwner owner, bool modal) {
  const DialogOwner parent = dialog_parent(owner, modal);
  if (!parent) return nullptr;
  GList* windows = gtk_window_list_toplevels();
  const bool alive = g_list_find(windows, parent) != nullptr;
  g_list_free(windows);
  return alive ? GTK_WINDOW(parent) : nullptr;
}

// A file-system path as UTF-8: names that are not valid UTF-8 get U+FFFD for each bad byte.
std::string path_text(const char* filename) {
  if (g_utf8_validate(filename, -1, nullptr)) return filename;
  g_autofree char* shown = g_filename_display_name(filename);
  return shown;
}

// --- file dialogs ----------------------------------------------------------------------------

struct FileJob {
  DialogOwner owner;
  DialogRequest request;
  FileKind kind;
  Waiter* waiter;
};

// The dialog's state while it is shown; freed when the dialog is destroyed.
struct ShownFile {
  Waiter* waiter;  // null once answered: the waiting thread may have gone on, with its waiter
  std::optional<std::string> extension;  // the default extension, while the first filter is selected
  GtkFileFilter* first_filter = nullptr;
  bool existing_file = false;  // open dialogs: only a file that exists is an answer

  void answer(std::optional<std::string> path) {
    if (!waiter) return;
    std::exchange(waiter, nullptr)->finish(std::move(path));
  }
  std::optional<std::string> applying_extension(GtkFileChooser* chooser) const {
    return gtk_file_chooser_get_filter(chooser) == first_filter ? extension : std::nullopt;
  }
};

gboolean resend_accept(gpointer data) {
  gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_ACCEPT);
  g_object_unref(data);  // the reference taken when the accept was queued
  return G_SOURCE_REMOVE;
}

// GTK has no default extension. In a save dialog, a name typed without one, while the first
// filter is selected, gets it, and the accept is sent again so that GTK's overwrite confirmation
// sees the new name.
bool appended_extension(GtkFileChooser* chooser, const ShownFile& shown) {
  if (shown.existing_file) return false;
  const auto extension = shown.applying_extension(chooser);
  if (!extension) return false;
  g_autofree char* name = gtk_file_chooser_get_current_name(chooser);
  const auto renamed = name ? name_with_extension(name, *extension) : std::nullopt;
  if (!renamed) return false;
  gtk_file_chooser_set_current_name(chooser, renamed->c_str());
  return true;
}

bool is_existing_file(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// The file chosen, as file-system bytes; in an open dialog, a name typed without an extension
// names the file with the default extension when that one exists.
std::optional<std::string> chosen_file(GtkFileChooser* chooser, const ShownFile& shown) {
  g_autofree char* filename = gtk_file_chooser_get_filename(chooser);
  if (!filename) return std::nullopt;
  std::string chosen = filename;
  if (!shown.existing_file) return chosen;
  return open_dialog_answer(chosen, shown.applying_extension(chooser), is_existing_file);
}

// GTK's open dialog takes a name typed in its location box as it stands, existing or not. Such a
// name is refused as other systems refuse it: the dialog says so and stays open.
void refuse_missing_file(GtkFileChooser* chooser, const std::optional<std::string>& chosen) {
  g_autofree char* name = chosen ? g_filename_display_basename(chosen->c_str()) : g_strdup("");
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* alert = gtk_message_dialog_new(GTK_WINDOW(chooser), flags, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                            "Fichier introuvable : %s", name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "Vérifiez le nom du fichier et réessayez.");
  g_signal_connect_swapped(alert, "response", G_CALLBACK(gtk_widget_destroy), alert);
  gtk_widget_show(alert);
}

void file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* shown = static_cast<ShownFile*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response == GTK_RESPONSE_ACCEPT && appended_extension(chooser, *shown)) {
    g_signal_stop_emission_by_name(dialog, "response");
    g_idle_add(resend_accept, g_object_ref(dialog));
    return;
  }
  // Anything but ACCEPT (Escape gives DELETE_EVENT) is a cancel.
  const auto chosen = response == GTK_RESPONSE_ACCEPT ? chosen_file(chooser, *shown) : std::nullopt;
  if (response == GTK_RESPONSE_ACCEPT && shown->existing_file && !(chosen && is_existing_file(*chosen))) {
    g_signal_stop_emission_by_name(dialog, "response");
    refuse_missing_file(chooser, chosen);
    return;
  }
  shown->answer(chosen ? std::optional<std::string>(path_text(chosen->c_str())) : std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void file_destroyed(GtkWidget*, gpointer data) {
  auto* shown = static_cast<ShownFile*>(data);
  shown->answer(std::nullopt);  // closed with its window, or never answered
  delete shown;
}

// The file's own name: its file-system name when GTK gives it, else the name GTK shows.
gboolean filter_lists_file(const GtkFileFilterInfo* info, gpointer data) {
  const auto& filter = *static_cast<const FileFilter*>(data);
  if (info->filename) {
    g_autofree char* name = g_path_get_basename(info->filename);
    return filter_lists(filter, name);
  }
  return info->display_name && filter_lists(filter, info->display_name);
}

// GTK's patterns are case-sensitive: the filter applies the program's own rule instead, so that
// EXPORT.CSV is listed as list_dir and the Windows dialog list it.
GtkFileFilter* make_filter(const FileFilter& filter) {
  GtkFileFilter* made = gtk_file_filter_new();
  gtk_file_filter_set_name(made, filter.name.c_str());
  const auto needs = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  gtk_file_filter_add_custom(made, needs, filter_lists_file, new FileFilter(filter),
                             [](gpointer data) { delete static_cast<FileFilter*>(data); });
  return made;
}

gboolean show_file_dialog(gpointer data) {
  std::unique_ptr<FileJob> job(static_cast<FileJob*>(data));
  const DialogRequest& request = job->request;
  static constexpr GtkFileChooserAction kActions[] = {GTK_FILE_CHOOSER_ACTION_OPEN, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                       GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER};
  static constexpr const char* kAccept[] = {"_Ouvrir", "_Enregistrer", "_Choisir"};
  const auto kind = static_cast<std::size_t>(job->kind);
  GtkWindow* owner = parent_window(job->owner, request.modal_to_main_window);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), owner, kActions[kind], "_Annuler",
                                                  GTK_RESPONSE_CANCEL, kAccept[kind], GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_role(GTK_WINDOW(dialog), "sarvex-file-dialog");
  gtk_window_set_modal(GTK_WINDOW(dialog), owner != nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);

  auto* shown = new ShownFile{job->waiter, std::nullopt};
  shown->existing_file = job->kind == FileKind::open;
  if (job->kind != FileKind::folder) {
    for (const FileFilter& filter : request.filters) {
      GtkFileFilter* made = make_filter(filter);
      if (!shown->first_filter) shown->first_filter = made;
      gtk_file_chooser_add_filter(chooser, made);  // takes the floating reference
    }
  }
  if (job->kind != FileKind::folder) shown->extension = default_extension(request);
  if (job->kind == FileKind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.starting_folder) {
    gtk_file_chooser_set_current_folder(chooser, request.starting_folder->c_str());
  } else if (job->kind == FileKind::folder) {
    // Without a folder GTK opens "Recent", where the accept button stays greyed.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  if (job->kind == FileKind::save && request.suggested_name) {
    gtk_file_chooser_set_current_name(chooser, request.suggested_name->c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(file_response), shown);
  g_signal_connect(dialog, "destroy", G_CALLBACK(file_destroyed), shown);
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

std::optional<std::string> run_file_dialog(DialogOwner owner, const DialogRequest& request, FileKind kind) {
  if (!gdk_display_get_default()) return std::nullopt;  // no display: the dialog cannot be shown
  Waiter waiter;
  show_and_wait(waiter, show_file_dialog, new FileJob{owner, request, kind, &waiter});
  return std::move(waiter.path);
}

std::optional<std::string> open_file(DialogOwner owner, const DialogRequest& request) {
  return run_file_dialog(owner, request, FileKind::open);
}
std::optional<std::string> save_file(DialogOwner owner, const DialogRequest& request) {
  return run_file_dialog(owner, request, FileKind::save);
}
std::optional<std::string> pick_folder(DialogOwner owner, const DialogRequest& request) {
  return run_file_dialog(owner, request, FileKind::folder);
}

// --- message boxes ---------------------------------------------------------------------------

struct MessageJob {
  DialogOwner owner;
  MessageRequest request;
  Waiter* waiter;
};

void message_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

void message_destroyed(GtkWidget*, gpointer data) { static_cast<Waiter*>(data)->finish(std::nullopt); }

gboolean show_message_box(gpointer data) {
  std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
  const MessageRequest& request = job->request;
  static constexpr GtkMessageType kTypes[] = {GTK_MESSAGE_INFO, GTK_MESSAGE_WARNING, GTK_MESSAGE_ERROR};
  GtkWindow* owner = parent_window(job->owner, request.modal_to_main_window);
  const auto flags = owner ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                           : static_cast<GtkDialogFlags>(0);
  GtkWidget* dialog = gtk_message_dialog_new(owner, flags, kTypes[static_cast<std::size_t>(request.kind)],
                                             GTK_BUTTONS_OK, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  gtk_window_set_role(GTK_WINDOW(dialog), "sarvex-message");
  g_signal_connect(dialog, "response", G_CALLBACK(message_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(message_destroyed), job->waiter);
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

void show_message(DialogOwner owner, const MessageRequest& request) {
  if (!gdk_display_get_default()) return;
  Waiter waiter;
  show_and_wait(waiter, show_message_box, new MessageJob{owner, request, &waiter});
}

constexpr DialogService kGtkDialogs{open_file, save_file, pick_folder, show_message};

}  // namespace

const DialogService& system_dialog_service() { return kGtkDialogs; }

}  // namespace sarvex::platform
