// cpe_sim: many simulated LTE routers informing a collector over loopback.
// Prints a readable report, then one "cpe_sim_result key=value ..." line for
// scripts. Exit status: 0 when every exchange was answered as expected,
// 1 when some failed, 2 on a bad command line.

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "common/latency_summary.h"
#include "sim/expect_file.h"
#include "sim/inform_request.h"
#include "sim/load_loop.h"
#include "sim/sim_options.h"

namespace {

// User plus system time of the whole process, so the work of all its threads is included.
double cpu_seconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions o = parse_sim_options(argc, argv);
  InformShape shape;
  shape.params = o.params;
  shape.long_values = o.long_values;
  shape.host_header = o.host + ":" + std::to_string(o.port);
  shape.fixed_id = o.fixed_id;
  InformRequestBuilder builder(shape);

  std::string request, id, body;
  // One request is built before the run, both for the print options and for the body size shown in
  // the reports.
  builder.build(static_cast<uint64_t>(o.device_base), 0, &request, &id, &body);
  // Prints the raw bytes alone and leaves before any load is run, so the output can be piped or
  // saved. The body wins when both options are set.
  if (o.print_body || o.print_request) {
    const std::string& out = o.print_body ? body : request;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }

  // The temporary strings behind c_str() live until the end of this whole statement, which is long
  // enough for printf.
  std::printf("cpe_sim: %s:%d, %d routers at once on %d threads, %d parameters per Inform "
              "(%zu-byte body), empty POST %s, %s\n",
              o.host.c_str(), o.port, o.concurrency, o.threads, o.params, body.size(),
              o.empty_post ? "on" : "off",
              o.informs > 0 ? (std::to_string(o.informs) + " Informs").c_str()
                            : (std::to_string(o.seconds) + " s").c_str());
  // Shows the heading before the long run even when stdout is a pipe or file.
  std::fflush(stdout);

  // Taken as a difference, so that start-up and the sample request above are not charged to the
  // load.
  double cpu_before = cpu_seconds();
  LoadResult r = run_load(o, builder);
  double cpu = cpu_seconds() - cpu_before;

  // This sorts the latency vectors inside `r`, so their original order is gone from here on.
  LatencySummary inform = summarize_latencies(r.inform_latency_us);
  LatencySummary empty = summarize_latencies(r.empty_post_latency_us);
  // A run without measurable time reports a rate of 0 instead of dividing by zero.
  double rate = r.elapsed_s > 0 ? static_cast<double>(r.informs_ok) / r.elapsed_s : 0;

  std::printf("  Informs ok       %llu in %.3f s = %.1f Informs/s\n",
              static_cast<unsigned long long>(r.informs_ok), r.elapsed_s, rate);
  std::printf("  Inform latency   p50 %llu us, p90 %llu us, p99 %llu us, max %llu us\n",
              static_cast<unsigned long long>(inform.p50_us), static_cast<unsigned long long>(inform.p90_us),
              static_cast<unsigned long long>(inform.p99_us), static_cast<unsigned long long>(inform.max_us));
  if (o.empty_post)
    std::printf("  empty POST       %llu ok; p50 %llu us, p99 %llu us, max %llu us\n",
                static_cast<unsigned long long>(r.empty_posts_ok),
                static_cast<unsigned long long>(empty.p50_us), static_cast<unsigned long long>(empty.p99_us),
                static_cast<unsigned long long>(empty.max_us));
  // Collected while the readable line is printed, and appended to the result line later, so both
  // list the same errors.
  std::string error_fields;
  std::printf("  errors           %llu", static_cast<unsigned long long>(r.total_errors()));
  // The order must match the first index of r.errors.
  const char* phase_names[2] = {"inform", "empty_post"};
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < static_cast<int>(ErrorKind::kCount); ++k) {
      // Kinds that did not occur are left out, so a script must read a missing err_ key as zero.
      if (r.errors[p][k] == 0) continue;
      std::string key = std::string("err_") + phase_names[p] + "_" + error_kind_name(static_cast<ErrorKind>(k));
      // Skips the four characters of "err_" for the readable report; the result line keeps them.
      std::printf(" %s=%llu", key.c_str() + 4, static_cast<unsigned long long>(r.errors[p][k]));
      error_fields += " " + key + "=" + std::to_string(r.errors[p][k]);
    }
  // All CPU time is divided by the successful Informs, including what failures and empty POSTs
  // cost: 2 s over 50000 Informs gives 40 us.
  std::printf("\n  simulator CPU    %.2f s (%.1f us per Inform)\n", cpu,
              r.informs_ok ? cpu * 1e6 / static_cast<double>(r.informs_ok) : 0.0);

  // An empty label becomes "-" so that the key keeps a value. The error fields begin with their
  // own space, which is why %s directly follows the error count.
  std::printf("cpe_sim_result label=%s target=%s:%d concurrency=%d threads=%d params=%d body_bytes=%zu "
              "empty_post=%d seconds=%.3f informs_ok=%llu informs_per_s=%.1f p50_us=%llu p90_us=%llu "
              "p99_us=%llu max_us=%llu empty_posts_ok=%llu ep_p50_us=%llu ep_p99_us=%llu errors=%llu%s "
              "sim_cpu_s=%.3f\n",
              o.label.empty() ? "-" : o.label.c_str(), o.host.c_str(), o.port, o.concurrency, o.threads,
              o.params, body.size(), o.empty_post ? 1 : 0, r.elapsed_s,
              static_cast<unsigned long long>(r.informs_ok), rate,
              static_cast<unsigned long long>(inform.p50_us), static_cast<unsigned long long>(inform.p90_us),
              static_cast<unsigned long long>(inform.p99_us), static_cast<unsigned long long>(inform.max_us),
              static_cast<unsigned long long>(r.empty_posts_ok), static_cast<unsigned long long>(empty.p50_us),
              static_cast<unsigned long long>(empty.p99_us), static_cast<unsigned long long>(r.total_errors()),
              error_fields.c_str(), cpu);

  // Comes after the result line, so a file that cannot be written still leaves the measurements on
  // stdout, though the exit status is 1.
  if (!o.expect_file.empty()) {
    // Records the target and the device range, so that the file itself tells which run it belongs
    // to.
    std::string comment = "cpe_sim expect: target " + o.host + ":" + std::to_string(o.port) +
                          " params " + std::to_string(o.params) + " devices " +
                          std::to_string(o.devices) + " base " + std::to_string(o.device_base);
    if (!write_expect_file(o.expect_file, comment, builder.monitored(),
                           static_cast<uint64_t>(o.device_base), r.device_ok, r.device_uncertain)) {
      std::fprintf(stderr, "cpe_sim: cannot write %s\n", o.expect_file.c_str());
      return 1;
    }
  }
  return r.total_errors() == 0 ? 0 : 1;
}
