#pragma once
// Interleaved rounds for the benchmarks: every round runs each side once in turn, so a burst of load on the
// shared machine falls on both; sides are compared by their medians. `report` prints a readable line and
// a tab-separated `@bench` line that `make bench` gathers into its table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double seconds_of(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Pair {
  double ours, floor;  // medians, in the sides' own unit
};

// Runs `ours` and `floor` alternately for `rounds` rounds (the side that goes first alternates too); each
// returns its figure for the round (seconds, or any unit where smaller is better).
inline Pair interleave(int rounds, const std::function<double()>& ours, const std::function<double()>& floor) {
  std::vector<double> a, b;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      a.push_back(ours());
      b.push_back(floor());
    } else {
      b.push_back(floor());
      a.push_back(ours());
    }
  }
  return {median(a), median(b)};
}

// `ratio` is ours over the floor as the figure is read (time: ours / floor; a rate: floor / ours).
inline void report(const std::string& figure, double ours, const std::string& floor_name, double floor,
                   const char* unit, double ratio) {
  std::printf("%-58s ours %10.2f %s   %s %10.2f %s   ratio %.2f\n", figure.c_str(), ours, unit, floor_name.c_str(),
              floor, unit, ratio);
  std::printf("@bench\t%s\t%.2f %s\t%s\t%.2f %s\t%.2f\n", figure.c_str(), ours, unit, floor_name.c_str(), floor, unit,
              ratio);
  std::fflush(stdout);
}

}  // namespace bench
