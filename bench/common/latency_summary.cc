/*
 * Sorts latency samples and reads the percentiles straight from their ranks, without
 * interpolating.
 */
#include "common/latency_summary.h"

#include <algorithm>

namespace {

uint64_t nearest_rank(const std::vector<uint32_t>& sorted, double fraction) {
  // Adding almost 1 before truncating rounds up: 3 samples at 0.50 give 2.499999, rank 2, while an
  // exact 198 stays 198.
  size_t rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
  if (rank == 0) rank = 1;
  if (rank > sorted.size()) rank = sorted.size();
  return sorted[rank - 1];
}

}  // namespace

LatencySummary summarize_latencies(std::vector<uint32_t>& samples_us) {
  LatencySummary s;
  if (samples_us.empty()) return s;
  std::sort(samples_us.begin(), samples_us.end());
  s.count = samples_us.size();
  s.p50_us = nearest_rank(samples_us, 0.50);
  s.p90_us = nearest_rank(samples_us, 0.90);
  s.p99_us = nearest_rank(samples_us, 0.99);
  s.max_us = samples_us.back();
  return s;
}
