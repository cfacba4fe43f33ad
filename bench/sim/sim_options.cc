/*
 * Turns the command line into a SimOptions in two passes: it first reads every option with its
 * default, then checks ranges and replaces zero thread and device counts with values derived from
 * the concurrency. The checks run in sequence and rely on die_usage not returning.
 */
#include "sim/sim_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "common/cli_args.h"
#include "sim/inform_request.h"

const char kSimUsage[] =
    "usage: cpe_sim [--target 127.0.0.1:PORT] [--concurrency C] [--threads T]\n"
    "               [--informs N | --seconds S] [--max-seconds S] [--params P]\n"
    "               [--devices D] [--device-base B] [--long-values LEN] [--no-empty-post]\n"
    "               [--fixed-id] [--timeout-ms MS] [--expect-file FILE] [--label TEXT]\n"
    "               [--print-body | --print-request]\n"
    "Each simulated router sends an Inform on a new connection, reads the whole\n"
    "answer (200, InformResponse, its own cwmp:ID echoed), then an empty POST on\n"
    "another new connection (500 \"Data required for operation\").\n"
    "--params P: ParameterList entries, the 49 monitored first (fewer: the first\n"
    "P, always with the IMSI), then P-49 not monitored. --fixed-id: every Inform\n"
    "carries the ID that fixed-answer targets (floor, ceilings) echo.";

SimOptions parse_sim_options(int argc, char** argv) {
  CliArgs args(argc, argv);
  SimOptions o;
  std::string target = args.text("target", "127.0.0.1:8001");
  size_t colon = target.rfind(':');
  if (colon == std::string::npos) die_usage("--target must be HOST:PORT");
  o.host = target.substr(0, colon);
  // atoi gives 0 for text that is not a number, which the port check below rejects.
  o.port = std::atoi(target.c_str() + colon + 1);
  o.concurrency = static_cast<int>(args.number("concurrency", 16));
  o.threads = static_cast<int>(args.number("threads", 0));
  o.informs = args.number("informs", 0);
  o.seconds = args.real("seconds", 10);
  o.max_seconds = args.real("max-seconds", 3600);
  o.params = static_cast<int>(args.number("params", 60));
  o.devices = args.number("devices", 0);
  o.device_base = args.number("device-base", 0);
  o.long_values = static_cast<int>(args.number("long-values", 0));
  o.empty_post = !args.flag("no-empty-post");
  // Without the flag fixed_id stays empty, which stands for no fixed ID.
  if (args.flag("fixed-id")) o.fixed_id = kFixedCwmpId;
  o.timeout_ms = static_cast<int>(args.number("timeout-ms", 10000));
  o.expect_file = args.text("expect-file", "");
  o.label = args.text("label", "");
  o.print_body = args.flag("print-body");
  o.print_request = args.flag("print-request");
  args.finish(kSimUsage);

  in_addr addr;
  if (inet_pton(AF_INET, o.host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
    die_usage("--target: only IPv4 loopback addresses (127.x.x.x) are allowed: " + o.host);
  if (o.port <= 0 || o.port > 65535) die_usage("--target: bad port");
  if (o.concurrency < 1 || o.concurrency > 100000) die_usage("--concurrency: 1 to 100000");
  if (o.threads <= 0) o.threads = std::min(o.concurrency, 4);
  // Leaves no thread without a router: 8 threads for 3 routers become 3. Concurrency is already
  // known to be at least 1, so threads is as well.
  o.threads = std::min(o.threads, o.concurrency);
  if (o.informs < 0) die_usage("--informs: must not be negative");
  if (o.seconds <= 0 || o.max_seconds <= 0) die_usage("--seconds, --max-seconds: must be positive");
  if (o.params < 1 || o.params > 100000) die_usage("--params: 1 to 100000");
  // The default gives each concurrent router a device number of its own: 16 routers get 1000
  // devices, 5000 get 5000.
  if (o.devices <= 0) o.devices = std::max<int64_t>(o.concurrency, 1000);
  // The largest accepted sum is 10^10, which makes 9999999999 the highest device number, ten
  // digits.
  if (o.devices > 10000000 || o.device_base < 0 || o.device_base + o.devices > 10000000000LL)
    die_usage("--devices: at most 10^7, and base + devices below 10^10");
  if (o.long_values < 0 || o.long_values > 1000000) die_usage("--long-values: 0 to 1000000");
  if (o.timeout_ms < 1) die_usage("--timeout-ms: must be positive");
  return o;
}
