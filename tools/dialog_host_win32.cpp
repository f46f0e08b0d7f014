// Win32: each dialog runs its own modal loop on the worker that shows it; the first thread only
// waits.
#include "platform/win32/dialogs.h"
#include "dialog_host.h"

namespace sarvex::tools {

AppHandle dialog_app() { return AppHandle{&platform::win32_dialog_service(), nullptr}; }

void wait_for_reply(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                    const std::function<bool()>& reply_ready) {
  ready.wait(lock, reply_ready);
}

void reply_arrived() {}

}  // namespace sarvex::tools
