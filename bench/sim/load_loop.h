// The load itself: `threads` event loops (epoll, non-blocking sockets),
// each driving its share of the concurrent routers through connect, send,
// read to the end, check, and on to the next exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/inform_request.h"
#include "sim/sim_options.h"

enum class Exchange { kInform = 0, kEmptyPost = 1 };

// What can go wrong with one exchange. The answer-check kinds follow
// AnswerVerdict (answer_check.h) after the transport ones.
enum class ErrorKind {
  kConnect = 0,  // socket or connect failed, or refused
  kSend,         // connection failed while sending
  kReset,        // connection reset before a complete answer
  kTimeout,      // no complete answer within --timeout-ms
  kNoHead,
  kShortBody,
  kBadStatus,
  kNotInformResponse,
  kIdMismatch,
  kNotEmptyPostFault,
  kCount
};
const char* error_kind_name(ErrorKind kind);

struct LoadResult {
  uint64_t informs_ok = 0;
  uint64_t empty_posts_ok = 0;
  uint64_t errors[2][static_cast<int>(ErrorKind::kCount)] = {};
  std::vector<uint32_t> inform_latency_us;      // ok Informs: connect to end of answer
  std::vector<uint32_t> empty_post_latency_us;  // ok empty POSTs
  double elapsed_s = 0;   // from the start to the last completed exchange
  // Per device (index = device number - base), only with an expect file:
  // Informs answered ok, and Informs sent whole but not answered ok (the
  // target may or may not have processed them).
  std::vector<uint32_t> device_ok;
  std::vector<uint32_t> device_uncertain;
  uint64_t total_errors() const;
};

LoadResult run_load(const SimOptions& options, const InformRequestBuilder& builder);
