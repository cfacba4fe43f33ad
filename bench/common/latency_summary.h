// Percentiles of a set of latency samples in microseconds.
#pragma once

#include <cstdint>
#include <vector>

struct LatencySummary {
  uint64_t count = 0;
  uint64_t p50_us = 0;
  uint64_t p90_us = 0;
  uint64_t p99_us = 0;
  uint64_t max_us = 0;
};

// Sorts `samples_us` in place. Nearest-rank percentiles; all zero when empty.
LatencySummary summarize_latencies(std::vector<uint32_t>& samples_us);
