// When the window loads again, by itself, a page that could not be loaded while its failed page is
// shown: a while after each failure, the wait growing from one second to a minute, and at once
// when the network changes; never while the window cannot be seen, and at once when it is seen
// again if a try fell due meanwhile. The host runs the timer and the loads; this decides.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sarvex::webhost {

class LoadRetry {
 public:
  // The load of `address` failed and the failed page stands for it: the wait before the next try,
  // which replaces any wait under way. Each failure of the same address waits longer than the
  // last; another address starts again from the shortest wait.
  std::chrono::milliseconds failed(std::string_view address);

  // Another page was shown (loaded, or a page of the host's other than the failed one): nothing is
  // tried again any more.
  void forget();

  // The address to load now, if any: when the wait is over, when the network changed (the next
  // failure then waits the shortest time again), when the window can be seen again.
  std::optional<std::string> wait_over(bool window_visible);
  std::optional<std::string> network_changed(bool window_visible);
  std::optional<std::string> window_shown();

  // The address the failed page stands for; empty when none is.
  const std::string& address() const { return address_; }

 private:
  std::optional<std::string> try_now(bool window_visible);

  std::string address_;
  unsigned failures_ = 0;
  bool due_ = false;  // a try fell due while the window could not be seen
};

}  // namespace sarvex::webhost
