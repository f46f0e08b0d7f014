#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "webhost/heap.h"

namespace sarvex::webhost {
namespace {

// What a call held, which records the thread that let go of it.
struct Held {
  std::atomic<bool>* gone;
  std::thread::id* by;
  ~Held() {
    *by = std::this_thread::get_id();
    gone->store(true);
  }
};

// A large call's payload goes once the loop has run, not during the call, and off the loop's
// thread; a small one goes where the call lets go of it.
TEST(ReleaseLater, ALargeCallsPayloadGoesOnAWorkerOnceTheLoopIsIdle) {
  for (const std::size_t moved : {std::size_t{64} << 20, std::size_t{100}}) {
    std::atomic<bool> gone{false};
    std::thread::id by;
    release_later(std::make_shared<const Held>(&gone, &by), moved);
    if (moved < (std::size_t{1} << 20)) {
      EXPECT_TRUE(gone.load()) << "a small payload was kept";
      EXPECT_EQ(by, std::this_thread::get_id());
      continue;
    }
    EXPECT_FALSE(gone.load()) << "let go of before the loop ran";
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!gone.load() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(gone.load()) << "never let go of";
    EXPECT_NE(by, std::this_thread::get_id()) << "let go of on the loop's thread";
  }
}

}  // namespace
}  // namespace sarvex::webhost
