// The task runner: detached tasks on worker threads, for commands that wait on the user.
#pragma once

#include <functional>

namespace sarvex {

// Starts `task` on a worker thread and keeps no handle on it. A task still running when the
// process ends does not keep it alive.
void run_detached_task(std::move_only_function<void()> task);

}  // namespace sarvex
