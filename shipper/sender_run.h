// Runs one program (zabbix_sender) to its end and returns what it printed.
#pragma once

#include <string>
#include <vector>

#include "shipper_options.h"

namespace shipper {

struct ProgramRun {
  int exit_status = -1;  // exit code, or -1 if it could not start or was killed
  std::string output;    // standard output and standard error, interleaved
};

// Starts argv[0], looked up on PATH, with `input` on its standard input,
// and waits for it. A signal that interrupts the wait does not abandon the
// child: the result of a send that may have reached the server is always
// read. The child is killed when the shipper dies (SIGKILL included), so
// no send can go on behind the back of a restarted shipper.
[[nodiscard]] ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input);

}  // namespace shipper

namespace shipper {

// Whether zabbix_sender's -vv output says the request went out whole and
// then no answer came (time-out, or the server closed the connection):
// Zabbix may have stored the values. A refused connection or a send cut
// short says nothing of the kind: the server cannot have taken those.
[[nodiscard]] bool sent_without_answer(const std::string& output);

// zabbix_sender's own words for a failed send, from its -vv output: the
// last "Unable to ..." line without its "zabbix_sender [PID]: DEBUG: "
// head, or empty.
[[nodiscard]] std::string sender_failure(const std::string& output);

}  // namespace shipper

namespace shipper {

// zabbix_sender's arguments for one batch of at most options.batch_lines
// lines, read from `input` ("-": standard input), for the shipper's batches
// and the self-monitoring's alike. `verbose`: -vv, whose warnings name the
// line a value is refused for and whether a failed send reached the server
// ("Unable to receive") or not ("Unable to connect").
[[nodiscard]] std::vector<std::string> sender_arguments(const ShipperOptions& options, int timeout_seconds,
                                                        const std::string& input, bool verbose);

}  // namespace shipper
