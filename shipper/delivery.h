// Delivery of one batch: journaled as in flight, handed to zabbix_sender,
// its answer read and recorded. Two ways in: a new batch (deliver), and
// the batch the journal still names in flight (recover_inflight), left by
// a shipper that stopped or by an earlier pass that could not finish it.
// Both end in the same answer; the caller decides the answered lines and
// then calls finish(), which takes the batch out of the journal.
//
// Lines zabbix_sender must not get are set aside in rejected/ before it
// runs. A send that went out whole and got no answer is sent once more,
// with twice the time-out; a second one unanswered goes to rejected/ as
// "answer-unknown" instead of a third copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch_line.h"
#include "batch_source.h"
#include "journal.h"
#include "shipper_options.h"
#include "state_record.h"

namespace shipper {

struct Delivered {
  enum class Status {
    kAnswered,      // `answer` says what Zabbix did with `lines`
    kNothingLeft,   // no line of the batch is left to send; not in flight any more
    kNotDelivered,  // kept for the next pass (or set aside after a second lost answer)
    kStateFull,     // the state directory cannot be written
  };
  Status status = Status::kNotDelivered;
  std::vector<BatchLine> lines;  // the lines sent, unreadable ones removed
  BatchAnswer answer;
  bool held = false;  // the lines of one held file
  std::uint64_t seq = 0;
};

class Delivery {
 public:
  Delivery(const ShipperOptions& options, StateRecord& state, BatchSource& source);

  // Journals `batch` as the batch in flight, then sends it. `retry_seconds`
  // is the pause before the next try, for the log of a failed send.
  Delivered deliver(const std::vector<BatchLine>& batch, bool held, int retry_seconds);
  // The batch the journal names in flight: its lines read again from their
  // files, then decided from the answer it recorded, or sent (again) when
  // it has none. A batch a stopped shipper left is logged as recovered.
  Delivered recover_inflight(int retry_seconds);

  // The batch in flight is decided and leaves the journal. `carried`: its
  // decision is only lines marked handled, which the next journal write
  // carries along (a kill before it sends the batch again, as a kill
  // during the send does); otherwise the journal is written now.
  [[nodiscard]] bool finish(bool carried);

 private:
  // Runs zabbix_sender on `lines` and reads its answer.
  Delivered send(std::vector<BatchLine> lines, const std::string& files, int retry_seconds);
  // A send of the batch in flight went out whole and got no answer.
  Delivered answer_lost(const std::vector<BatchLine>& lines, const std::string& files, int timeout_seconds,
                        const std::string& detail);
  // Sets aside, in rejected/ with their reasons, the lines of `lines` that
  // must not reach zabbix_sender (sender_line.h) and removes them from it;
  // false (reported) if a copy cannot be written. The same batch gives the
  // same copies, so a restart may do it again.
  [[nodiscard]] bool set_aside_unreadable(std::vector<BatchLine>& lines, std::uint64_t seq);
  // The lines the journal's batch in flight names, read from their files.
  [[nodiscard]] bool inflight_lines(std::vector<BatchLine>& lines);
  Delivered result(Delivered::Status status, std::vector<BatchLine> lines = {}) const;

  const ShipperOptions& options_;
  StateRecord& state_;
  BatchSource& source_;
  // The batch in flight this process sent or has already taken over: the
  // recovery of any other was left by a shipper that stopped.
  std::optional<std::uint64_t> in_charge_of_;
};

}  // namespace shipper
