// A build without the webview host (the sanitizer lane): no toolkit to show dialogs, so the
// pickers answer null, as for a dialog that cannot be shown.
#include "dialog_host.h"

namespace sarvex::tools {

AppHandle dialog_app() { return AppHandle{}; }

void wait_for_reply(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                    const std::function<bool()>& reply_ready) {
  ready.wait(lock, reply_ready);
}

void reply_arrived() {}

}  // namespace sarvex::tools
