#include "recording_trapper.h"
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace shipper_test {
namespace {

// Loops because a TCP read may return fewer bytes than asked for. The 10 second wait applies to
// each piece, not to the whole, and an end of stream before size bytes is a failure.
bool read_exactly(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = read(fd, data + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the test process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string framed(const std::string& json) {
  std::string out = "ZBXD\x01";
  const std::uint32_t size = static_cast<std::uint32_t>(json.size());
  // The length goes out low byte first: 300 bytes of JSON give 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
  out.append(4, '\0');
  return out + json;
}

}  // namespace

RecordingTrapper::RecordingTrapper() {
  listen_fd_ = listen_on_loopback("recording trapper", &port_);
  thread_ = std::thread([this] { serve(); });
}

RecordingTrapper::~RecordingTrapper() {
  stop_ = true;
  // Joining before the close keeps the thread from polling a descriptor that is closed or already
  // reused.
  thread_.join();
  close(listen_fd_);
}

void RecordingTrapper::set_known_hosts(std::set<std::string> hosts) {
  std::lock_guard<std::mutex> lock(mutex_);
  known_ = std::move(hosts);
}

std::vector<TrappedValue> RecordingTrapper::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

std::map<TrappedValue, int> RecordingTrapper::counts() const {
  std::map<TrappedValue, int> counts;
  // values() takes the lock and returns a copy. Locking here as well would deadlock, as std::mutex
  // is not recursive.
  for (const auto& v : values()) ++counts[v];
  return counts;
}

void RecordingTrapper::serve() {
  while (!stop_) {
    pollfd p = {listen_fd_, POLLIN, 0};
    // The 50 ms limit is what lets the loop notice stop_ when nobody connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve_connection(fd);
    close(fd);
  }
}

// One request per connection, as zabbix_sender sends them.
void RecordingTrapper::serve_connection(int fd) {
  // 13 bytes: 4 of signature, 1 of flags, 4 of length and 4 reserved.
  char head[13];
  if (!read_exactly(fd, head, sizeof head) || std::memcmp(head, "ZBXD", 4) != 0) return;
  std::uint32_t size = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended and spoiling the
  // higher bits.
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[5 + i])) << (8 * i);
  // The length is checked against 64 MiB before memory is taken for the body.
  if (size > (64u << 20)) return;
  std::string body(size, '\0');
  if (!read_exactly(fd, body.data(), size)) return;
  // With exceptions turned off, bad JSON comes back as a discarded value.
  const auto request = nlohmann::json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.contains("data")) return;
  ++requests_;

  long processed = 0, failed = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& item : request["data"]) {
      TrappedValue v;
      v.host = item.value("host", "");
      v.key = item.value("key", "");
      v.value = item.value("value", "");
      v.clock = item.value("clock", std::int64_t{0});
      if (!known_.empty() && !known_.count(v.host)) {
        ++failed;
        continue;
      }
      values_.push_back(std::move(v));
      ++processed;
    }
  }
  // The lock is already released, so a test can read the new values while the sender still waits
  // for its answer.
  if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
  const nlohmann::json answer = {
      {"response", "success"},
      {"info", "processed: " + std::to_string(processed) + "; failed: " + std::to_string(failed) +
                   "; total: " + std::to_string(processed + failed) + "; seconds spent: 0.000100"}};
  send_all(fd, framed(answer.dump()));
}

}  // namespace shipper_test
