#include "webhost/logic/load_retry.h"

#include <algorithm>

namespace sarvex::webhost {

namespace {

using std::chrono::milliseconds;

// Soon after a first failure (a site restarting is back within seconds), then less and less often:
// a site down for long is not asked more than once a minute.
constexpr milliseconds kFirstWait{1000};
constexpr milliseconds kLongestWait{60000};

}  // namespace

milliseconds LoadRetry::failed(std::string_view address) {
  if (address != address_) {
    address_ = address;
    failures_ = 0;
  }
  due_ = false;
  const unsigned doublings = std::min(failures_++, 6u);  // 2^6 s already exceeds the longest wait
  return std::min(kFirstWait * (1u << doublings), kLongestWait);
}

void LoadRetry::forget() {
  address_.clear();
  failures_ = 0;
  due_ = false;
}

std::optional<std::string> LoadRetry::try_now(bool window_visible) {
  if (address_.empty()) return std::nullopt;
  if (!window_visible) {
    due_ = true;
    return std::nullopt;
  }
  due_ = false;
  return address_;
}

std::optional<std::string> LoadRetry::wait_over(bool window_visible) { return try_now(window_visible); }

std::optional<std::string> LoadRetry::network_changed(bool window_visible) {
  failures_ = 0;
  return try_now(window_visible);
}

std::optional<std::string> LoadRetry::window_shown() {
  if (!due_) return std::nullopt;
  return try_now(true);
}

}  // namespace sarvex::webhost
