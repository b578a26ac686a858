#pragma once
// Small timing helpers for the benchmark programs: each program prints its figures as "name: value" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tolv::bench {

// Runs fn `reps` times (after one warm-up run) and answers the median wall time in seconds.
template <class F>
double median_seconds(F&& fn, int reps) {
  fn();
  std::vector<double> times;
  times.reserve(static_cast<size_t>(reps));
  for (int i = 0; i < reps; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

inline void print_figure(std::string_view name, double value) {
  std::printf("%.*s: %.4g\n", static_cast<int>(name.size()), name.data(), value);
  std::fflush(stdout);
}

// A figure that could not be measured is still named, with why.
inline void print_failed(std::string_view name, std::string_view reason) {
  std::printf("%.*s: failed (%.*s)\n", static_cast<int>(name.size()), name.data(), static_cast<int>(reason.size()),
              reason.data());
  std::fflush(stdout);
}

// Keeps the optimiser from dropping a computed value.
template <class T>
inline void keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace tolv::bench
