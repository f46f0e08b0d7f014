// GTK: the dialogs show through the main loop of the first thread, which runs while it waits.
#include <gtk/gtk.h>

#include "dialog_host.h"
#include "webhost/dialog_service.h"

namespace sarvex::tools {

AppHandle dialog_app() {
  gtk_init_check(nullptr, nullptr);  // without a display the service answers every dialog with nothing
  return AppHandle{&webhost::gtk_dialog_service(), nullptr};
}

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
