// Large buffers worked on by several threads at once: checking, reading or mapping tens of
// megabytes waits on memory more than it computes, and the system serves the page faults of
// several threads on several processors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace sarvex::text {

inline constexpr std::size_t kParts = 4;
// Below this many bytes a part, starting threads costs more than they save.
inline constexpr std::size_t kPartAtLeast = std::size_t{8} << 20;

inline bool worth_parts(std::size_t size) { return size >= kParts * kPartAtLeast; }

struct Part {
  std::size_t from = 0;
  std::size_t length = 0;
};

// Part `i` of `size` bytes cut in kParts, each but the last a whole number of 4 KiB pages.
inline Part page_part(std::size_t size, std::size_t i) {
  const std::size_t part = (size / kParts + 4095) & ~std::size_t{4095};
  const std::size_t from = std::min(size, i * part);
  return {from, std::min(size, from + part) - from};
}

// Runs work(i) for each part, parts 1 and on on threads of their own and part 0 on this one, and
// returns once all are done. A part whose thread cannot be had runs on this thread.
template <class Work>
void run_in_parts(Work&& work) {
  std::vector<std::thread> helpers;
  std::size_t started = 1;
  try {
    helpers.reserve(kParts - 1);
    for (; started < kParts; ++started) helpers.emplace_back(work, started);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  for (std::size_t i = started; i < kParts; ++i) work(i);
  work(std::size_t{0});
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace sarvex::text
