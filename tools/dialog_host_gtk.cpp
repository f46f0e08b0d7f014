// GTK: the dialogs show through the main loop of the first thread, which runs while it waits.
#include <gtk/gtk.h>

#include "dialog_host.h"
#include "platform/dialogs.h"

namespace sarvex::tools {
namespace {

// Opening the display costs most of a second: it is done for the first dialog only, on the first
// thread (GTK's), while the worker that asked waits. Without a display the service then answers
// every dialog with nothing.
void open_display() {
  static std::once_flag opened;
  std::call_once(opened, [] {
    struct Job {
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
    } job;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* waiting = static_cast<Job*>(data);
          gtk_init_check(nullptr, nullptr);
          std::lock_guard lock(waiting->mutex);
          waiting->done = true;
          waiting->done_changed.notify_all();
          return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done_changed.wait(lock, [&] { return job.done; });
  });
}

constexpr DialogService kLazyGtkDialogs{
    [](DialogOwner owner, const DialogRequest& request) {
      open_display();
      return platform::system_dialog_service().open_file(owner, request);
    },
    [](DialogOwner owner, const DialogRequest& request) {
      open_display();
      return platform::system_dialog_service().save_file(owner, request);
    },
    [](DialogOwner owner, const DialogRequest& request) {
      open_display();
      return platform::system_dialog_service().pick_folder(owner, request);
    },
    [](DialogOwner owner, const MessageRequest& request) {
      open_display();
      platform::system_dialog_service().show_message(owner, request);
    },
};

}  // namespace

AppHandle dialog_app() { return AppHandle{.dialogs = &kLazyGtkDialogs}; }

void wait_for_reply(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                    const std::function<bool()>& reply_ready) {
  while (!reply_ready()) {
    lock.unlock();
    g_main_context_iteration(nullptr, TRUE);
    lock.lock();
  }
}

void reply_arrived() { g_main_context_wakeup(nullptr); }

}  // namespace sarvex::tools
