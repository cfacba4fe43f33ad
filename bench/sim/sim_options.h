// What one run of the CPE simulator does, from its command line.
#pragma once

#include <cstdint>
#include <string>

struct SimOptions {
  std::string host = "127.0.0.1";
  int port = 8001;
  int concurrency = 16;     // routers talking at once
  int threads = 0;          // 0: min(concurrency, 4)
  int64_t informs = 0;      // > 0: stop after this many Informs, else after `seconds`
  double seconds = 10;
  double max_seconds = 3600;  // hard limit of the whole run, whatever else says
  int params = 60;
  int64_t devices = 0;      // 0: max(concurrency, 1000)
  int64_t device_base = 0;  // first device number, to keep runs apart
  int long_values = 0;
  bool empty_post = true;
  std::string fixed_id;     // non-empty: every Inform carries this cwmp:ID
  int timeout_ms = 10000;   // one exchange, connect to end of answer
  std::string expect_file;  // per-device counts for auditing what landed
  std::string label;        // copied into the summary line
  bool print_body = false;  // print one Inform body and exit
  bool print_request = false;
};

extern const char kSimUsage[];

// Exits with status 2 on a bad command line, and refuses any target that
// is not on the loopback network.
SimOptions parse_sim_options(int argc, char** argv);
