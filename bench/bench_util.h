// Small helpers shared by the benchmarks: timing and medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace sarvex::bench {

// Median wall time in milliseconds of `runs` calls of `fn`.
inline double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline void print_ratio(const char* what, double measured_ms, double baseline_ms, double goal) {
  const double ratio = measured_ms / baseline_ms;
  std::printf("%-44s %9.1f ms  baseline %9.1f ms  ratio %5.2fx  (goal <= %.1fx) %s\n", what, measured_ms,
              baseline_ms, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

}  // namespace sarvex::bench
