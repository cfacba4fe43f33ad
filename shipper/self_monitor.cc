#include "self_monitor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "claim.h"
#include "line_file.h"
#include "sender_file_name.h"
#include "sender_line_format.h"
#include "sender_outcome.h"
#include "sender_run.h"
#include "shipper_log.h"

namespace shipper {
namespace {

// A full sample has 12 values: 8 that are sent each time and 2 for each of two file systems.
// Adding an item to sample() shortens the time this covers unless the factor grows too.
constexpr size_t kMaxWaitingLines = 1440 * 12;   // a day of samples at one a minute

// Free space and free inodes of the file system holding `path`, in percent
// of what an unprivileged writer may use; -1 when it cannot be read.
std::pair<double, double> free_percent(const std::string& path) {
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0) return {-1, -1};
  const double blocks = static_cast<double>(fs.f_blocks);
  const double inodes = static_cast<double>(fs.f_files);
  // Some file systems have no fixed number of inodes and report 0; they count as entirely free, so
  // they do not look full.
  return {blocks > 0 ? 100.0 * static_cast<double>(fs.f_bavail) / blocks : -1,
          inodes > 0 ? 100.0 * static_cast<double>(fs.f_favail) / inodes : 100.0};
}

std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::string default_self_host() {
  // Zero-filled and read with one byte less than its size, so the name is terminated even if it
  // was cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "cwmp-collector-cwmp";
  return std::string(name) + "-cwmp";
}

std::vector<std::string> sample_lines(const std::string& host, std::int64_t clock, const ItemValues& values) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : values)
    lines.push_back(sender_format::compose(host, key, clock, value));
  return lines;
}

SenderBacklog scan_sender_backlog(const std::string& sender_prefix, std::int64_t now,
                                  const std::vector<std::string>& claim_dirs) {
  SenderBacklog backlog;
  const std::string name_prefix = sender_prefix.substr(sender_prefix.find_last_of('/') + 1);
  // Starting from `now` keeps the age from going negative: at 1000, files of 940 and 1010 give 60,
  // and the one of 1010 alone gives 0.
  std::int64_t oldest = now;
  std::vector<std::string> dirs = {directory_of(sender_prefix)};
  dirs.insert(dirs.end(), claim_dirs.begin(), claim_dirs.end());
  for (const auto& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (const dirent* entry = readdir(d)) {
      // A claimed file keeps its name, with ".N" when the name was taken.
      const auto second = sender_file_second(claimed_base_name(entry->d_name), name_prefix);
      if (!second) continue;
      ++backlog.files;
      if (*second < oldest) oldest = *second;
    }
    closedir(d);
  }
  backlog.oldest_age = backlog.files > 0 ? now - oldest : 0;
  return backlog;
}

// Counts newline characters, so a last line without one is not counted. Names starting with a dot
// are skipped, which covers "." and ".." too; a directory that cannot be opened counts as 0.
long count_lines_in_directory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  long lines = 0;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    // The shipper's reasons beside each copy in rejected/ are not values.
    const std::string reasons = ".reasons";
    if (name[0] == '.' ||
        (name.size() > reasons.size() && name.compare(name.size() - reasons.size(), reasons.size(), reasons) == 0))
      continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    char buffer[65536];
    // The last, shorter block makes read() fail although it delivered bytes; gcount() lets that
    // block be counted before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buffer[i] == '\n';
      if (!in) break;
    }
  }
  closedir(d);
  return lines;
}

// Tries each address of the name until one accepts a connection, and sends nothing. The timeout
// applies per address: with 2000 ms and two silent addresses the wait is about 4 seconds.
bool port_answers(const std::string& address_port, int timeout_ms) {
  const auto colon = address_port.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = address_port.substr(0, colon);
  // An IPv6 address is written in brackets to keep its colons apart from the port's; "[::1]:80" is
  // looked up as "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), address_port.substr(colon + 1).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo* a = found; a && !answered; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answered = true;
    } else if (errno == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      // A socket also becomes writable when the connection failed, so only SO_ERROR tells whether
      // it was made.
      answered = poll(&p, 1, timeout_ms) == 1 &&
                 getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return answered;
}

SelfMonitor::SelfMonitor(const ShipperOptions& options, const PipelineCounters& counters,
                         HostDirectory* self_hosts, const std::atomic<bool>& stop)
    : options_(options),
      counters_(counters),
      self_hosts_(self_hosts),
      stop_(stop),
      host_(options.self_host.empty() ? default_self_host() : options.self_host) {}

ItemValues SelfMonitor::sample(std::int64_t now, double elapsed) {
  const SenderBacklog backlog =
      scan_sender_backlog(options_.sender_prefix, now,
                          {options_.state_dir + "/claimed", directory_of(options_.sender_prefix) + "/.cwmp-shipper-claimed"});
  // Each total is read once, and the same copy serves for the difference and as the next starting
  // point. What the shipper's loop adds meanwhile falls into the next sample instead of being
  // lost.
  const long delivered = counters_.delivered;
  const long rejected = counters_.rejected;
  const long failures = counters_.sender_failures + own_failures_;
  // With 100 values at the last sample, 160 now and 60 seconds between them, the rate is 1.00.
  const double rate = elapsed > 0 ? static_cast<double>(delivered - last_delivered_) / elapsed : 0;
  const auto sender_free = free_percent(directory_of(options_.sender_prefix));
  const auto spool_free = free_percent(options_.spool_dir);
  ItemValues values = {
      {"cwmp.sender_files.waiting", std::to_string(backlog.files)},
      {"cwmp.sender_files.oldest_age", std::to_string(backlog.oldest_age)},
      {"cwmp.values.delivered_rate", decimal(rate)},
      {"cwmp.values.rejected", std::to_string(rejected - last_rejected_)},
      {"cwmp.values.rejected_waiting", std::to_string(count_lines_in_directory(options_.state_dir + "/rejected"))},
      {"cwmp.values.held", std::to_string(count_lines_in_directory(options_.state_dir + "/held"))},
      {"cwmp.sender.failures", std::to_string(failures - last_failures_)},
      {"cwmp.collector.alive", port_answers(options_.collector_address, 2000) ? "1" : "0"},
  };
  // A file system that cannot be read sends nothing rather than a false 0 %.
  if (sender_free.first >= 0) {
    values.push_back({"cwmp.fs.pfree[sender]", decimal(sender_free.first)});
    values.push_back({"cwmp.fs.ipfree[sender]", decimal(sender_free.second)});
  }
  if (spool_free.first >= 0) {
    values.push_back({"cwmp.fs.pfree[documents]", decimal(spool_free.first)});
    values.push_back({"cwmp.fs.ipfree[documents]", decimal(spool_free.second)});
  }
  last_delivered_ = delivered;
  last_rejected_ = rejected;
  last_failures_ = failures;
  return values;
}

// Logs only when the state changes, so a long outage gives one line rather than one per interval.
// An empty text changes the state silently.
void SelfMonitor::say_once(int state, const std::string& text) {
  if (said_ == state) return;
  said_ = state;
  if (!text.empty()) log_line("self-monitoring: " + text);
}

void SelfMonitor::note_refused(const std::vector<std::string>& lines, long processed) {
  say_once(2, "Zabbix refused " + std::to_string(lines.size() - static_cast<size_t>(processed)) +
                  " values of host " + host_ + ": does it exist, linked to template \"" + options_.self_template +
                  "\"? (they are dropped)");
  // One value taken proves that the host exists, so a missing host is considered only if none was.
  // It is created only when the API answers that it is not there; no answer leaves things as they
  // are.
  if (processed != 0 || self_hosts_ == nullptr) return;
  const auto existing = self_hosts_->existing_hosts({host_});
  std::string error;
  if (!existing || existing->count(host_)) return;
  if (self_hosts_->create_host(host_, error)) {
    log_line("self-monitoring: created host " + host_ + " in group \"" + options_.self_host_group +
             "\" with template \"" + options_.self_template + "\"");
  } else {
    log_line("self-monitoring: cannot create host " + host_ + ": " + error);
  }
}

bool SelfMonitor::send_waiting() {
  const std::string input = options_.state_dir + "/tmp/self-monitor";
  while (!waiting_.empty() && !stop_) {
    const size_t n = std::min(waiting_.size(), options_.batch_lines);
    const std::vector<std::string> batch(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
    std::string error;
    if (!replace_with_lines(input, batch, error)) {
      say_once(3, error + "; samples wait in memory");
      return false;
    }
    const ProgramRun run =
        run_program(sender_arguments(options_, options_.sender_timeout_seconds, input, false), "");
    unlink(input.c_str());
    const SenderOutcome outcome = classify_sender_run(run.exit_status, run.output);
    if (outcome.result == SendResult::kNotDelivered) {
      ++own_failures_;
      say_once(1, "Zabbix not reachable (" + outcome.detail + "); samples wait and go with their time stamps later");
      return false;
    }
    if (outcome.result == SendResult::kPartlyRefused) note_refused(batch, outcome.processed);
    if (outcome.result == SendResult::kMalformedLine) say_once(4, "zabbix_sender could not read a sample: " + outcome.detail);
    if (outcome.result == SendResult::kTaken) say_once(5, said_ == 0 ? "" : "samples delivered again");
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
  }
  return waiting_.empty();
}

// Past the limit the oldest lines go first: 17280 waiting and 12 new ones drop the 12 at the
// front.
void SelfMonitor::add_sample(std::int64_t clock, const ItemValues& values) {
  const auto lines = sample_lines(host_, clock, values);
  waiting_.insert(waiting_.end(), lines.begin(), lines.end());
  if (waiting_.size() > kMaxWaitingLines)
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(waiting_.size() - kMaxWaitingLines));
}

void SelfMonitor::run() {
  using clock = std::chrono::steady_clock;
  // The steady clock spaces the samples, so setting the system time does not disturb the interval
  // or the rate; only the time stamps use the system clock.
  auto last = clock::now();
  while (!stop_) {
    const auto next = last + std::chrono::seconds(options_.self_monitor_seconds);
    while (!stop_ && clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stop_) break;
    const auto now = clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    // Set to the real wake-up time, so `elapsed` covers a delay caused by slow sending. The first
    // sample comes after one full interval, and the short sleeps above let a stop request be
    // noticed within about 50 ms.
    last = now;
    const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
    add_sample(seconds, sample(seconds, elapsed));
    send_waiting();
  }
}

}  // namespace shipper
