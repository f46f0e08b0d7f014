// The dialog service that sarvex-call gives the pickers, as the program's start-up does, and the
// wait for the reply on the first thread, which some systems need to show the dialogs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "bridge/app_handle.h"

namespace sarvex::tools {

// The system's dialog service for this process. Without a display the service is there, and its
// dialogs answer nothing.
AppHandle dialog_app();

// Blocks, holding `lock` only while it looks, until `reply_ready()`. Meanwhile this thread shows
// the dialogs that a worker asks for, where the toolkit needs its first thread for that.
void wait_for_reply(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                    const std::function<bool()>& reply_ready);

// Called by whoever stores the reply, after notifying `ready`: wakes the wait above.
void reply_arrived();

}  // namespace sarvex::tools
