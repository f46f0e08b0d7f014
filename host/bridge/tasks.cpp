#include "bridge/tasks.h"

#include <thread>

namespace sarvex {

// Tasks are rare (one per open dialog) and long-lived, so a thread each is the simplest pool.
void run_detached_task(std::move_only_function<void()> task) {
  std::thread(std::move(task)).detach();
}

}  // namespace sarvex
