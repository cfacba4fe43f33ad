// ceiling_export-threads, ceiling_export-buffer: how many Informs per
// second the per-Inform export work alone allows, `concurrency` Informs at
// a time, through the product's export strategy the program links
// (export_work.h). Each worker thread plays one connection: it exports an
// Inform, then the next.

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ceiling/export_work.h"
#include "common/cli_args.h"
#include "common/latency_summary.h"
#include "common/monotonic_clock.h"

namespace {

const char kUsage[] =
    "usage: ceiling_export-" CEILING_EXPORT_MODE " --sender-prefix PREFIX --spool-dir DIR/\n"
    "                      [--concurrency C] [--informs N | --seconds S] [--max-seconds S]\n"
    "                      [--values V (49)] [--devices D (1024)] [--label TEXT]";

struct Worker {
  std::vector<uint32_t> latency_us;
  uint64_t informs = 0;
  uint64_t failed_writes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CliArgs args(argc, argv);
  ExportPaths paths;
  paths.sender_prefix = args.text("sender-prefix", "");
  paths.spool_dir = args.text("spool-dir", "");
  const std::string mode = CEILING_EXPORT_MODE;
  int concurrency = static_cast<int>(args.number("concurrency", 1));
  int64_t informs = args.number("informs", 0);
  double seconds = args.real("seconds", 3);
  double max_seconds = args.real("max-seconds", 600);
  int values = static_cast<int>(args.number("values", 49));
  int devices = static_cast<int>(args.number("devices", 1024));
  std::string label = args.text("label", "-");
  args.finish(kUsage);
  if (paths.sender_prefix.empty() || paths.spool_dir.empty()) die_usage(kUsage);
  if (paths.spool_dir.back() != '/') paths.spool_dir += '/';
  if (concurrency < 1 || concurrency > 4096 || values < 1 || values > 10000 || devices < 1 ||
      seconds <= 0 || max_seconds <= 0 || informs < 0)
    die_usage(kUsage);
  struct stat st;
  if (stat(paths.spool_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    die_usage("--spool-dir: not a directory: " + paths.spool_dir);

  // Prepared once and shared read-only; worker w exports devices w, w + C,
  // w + 2C... so that workers rarely write the same device's document.
  std::vector<InformExport> prepared;
  for (int d = 0; d < devices; ++d) prepared.push_back(make_inform_export(static_cast<uint64_t>(d), values));

  std::atomic<int64_t> left{informs};
  std::vector<Worker> workers(static_cast<size_t>(concurrency));
  uint64_t start = monotonic_ns();
  uint64_t stop_starting = start + static_cast<uint64_t>(seconds * 1e9);
  uint64_t hard_stop = start + static_cast<uint64_t>(max_seconds * 1e9);
  std::vector<std::thread> threads;
  for (int w = 0; w < concurrency; ++w) {
    threads.emplace_back([&, w] {
      Worker& me = workers[static_cast<size_t>(w)];
      me.latency_us.reserve(1 << 14);
      for (size_t i = static_cast<size_t>(w);; i += static_cast<size_t>(concurrency)) {
        uint64_t t0 = monotonic_ns();
        if (t0 >= hard_stop) break;
        if (informs > 0 ? left.fetch_sub(1) <= 0 : t0 >= stop_starting) break;
        const InformExport& e = prepared[i % prepared.size()];
        me.failed_writes += static_cast<uint64_t>(export_inform(e, paths));
        me.latency_us.push_back(static_cast<uint32_t>((monotonic_ns() - t0) / 1000));
        ++me.informs;
      }
    });
  }
  for (auto& t : threads) t.join();
  double elapsed = static_cast<double>(monotonic_ns() - start) / 1e9;

  std::vector<uint32_t> all;
  uint64_t total = 0, failed = 0;
  for (auto& w : workers) {
    all.insert(all.end(), w.latency_us.begin(), w.latency_us.end());
    total += w.informs;
    failed += w.failed_writes;
  }
  LatencySummary s = summarize_latencies(all);
  double rate = static_cast<double>(total) / elapsed;
  size_t doc_bytes = prepared[0].document.size();
  std::printf("ceiling_export: %s, %d at once, %d values per Inform, document %zu bytes\n", mode.c_str(),
              concurrency, values, doc_bytes);
  std::printf("  %llu Informs in %.3f s = %.1f Informs/s; p50 %llu us, p99 %llu us, max %llu us; "
              "failed writes %llu\n",
              static_cast<unsigned long long>(total), elapsed, rate, static_cast<unsigned long long>(s.p50_us),
              static_cast<unsigned long long>(s.p99_us), static_cast<unsigned long long>(s.max_us),
              static_cast<unsigned long long>(failed));
  std::printf("ceiling_export_result label=%s mode=%s concurrency=%d values=%d doc_bytes=%zu seconds=%.3f "
              "informs=%llu informs_per_s=%.1f p50_us=%llu p90_us=%llu p99_us=%llu max_us=%llu "
              "failed_writes=%llu\n",
              label.c_str(), mode.c_str(), concurrency, values, doc_bytes, elapsed,
              static_cast<unsigned long long>(total), rate, static_cast<unsigned long long>(s.p50_us),
              static_cast<unsigned long long>(s.p90_us), static_cast<unsigned long long>(s.p99_us),
              static_cast<unsigned long long>(s.max_us), static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}
