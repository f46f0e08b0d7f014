// Win32: each dialog runs its own modal loop on the worker that shows it; the first thread only
// waits.
#include "dialog_host.h"
#include "platform/dialogs.h"

namespace sarvex::tools {

AppHandle dialog_app() { return AppHandle{.dialogs = &platform::system_dialog_service()}; }

void wait_for_reply(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                    const std::function<bool()>& reply_ready) {
  ready.wait(lock, reply_ready);
}

void reply_arrived() {}

}  // namespace sarvex::tools
