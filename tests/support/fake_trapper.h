// A Zabbix trapper of our own on 127.0.0.1, for the real zabbix_sender to
// send to: reads each "ZBXD\1" + 8-byte little-endian length + JSON
// request, keeps its "data" entries, and answers that all were processed.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// One thread serves the connections one after another; received_ is the state it shares with the
// test, under mutex_.
class FakeTrapper {
 public:
  FakeTrapper() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0 at bind, so the kernel picks a free one and getsockname reads it back.
    // Listening begins before the thread starts, so a client can connect as soon as the
    // constructor returns.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
      throw std::runtime_error("fake trapper: cannot listen");
    port_ = ntohs(address.sin_port);
    serving_ = std::thread([this] { serve(); });
  }
  ~FakeTrapper() {
    // The order matters: the thread polls listener_, so it must be told to stop and joined before
    // the descriptor is closed.
    stop_ = true;
    serving_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<nlohmann::json> received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

 private:
  // recv may return fewer bytes than asked, hence the loop. False on an early close, an error or a
  // timeout, with the buffer perhaps partly filled.
  static bool read_exactly(int fd, char *buffer, size_t size) {
    while (size > 0) {
      ssize_t n = ::recv(fd, buffer, size, 0);
      if (n <= 0) return false;
      buffer += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void serve() {
    // Bounded: stops when told, or after 60 s at the latest.
    for (int waited = 0; !stop_ && waited < 600; ++waited) {
      pollfd ready = {listener_, POLLIN, 0};
      // The 100 ms wait is what lets the loop look at stop_ again while no client comes.
      if (::poll(&ready, 1, 100) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // A client that goes silent fails its recv after 10 s instead of holding up the thread, and
      // the destructor's join with it.
      timeval limit = {10, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    char head[13];
    if (!read_exactly(connection, head, sizeof head) || std::memcmp(head, "ZBXD", 4) != 0) return;
    EXPECT_EQ(head[4], 1) << "plain protocol, no compression";
    uint64_t length = 0;
    // Lowest byte first: 0x2C, 0x01 and six zeros give 44 + 256 = 300. The cast to unsigned char
    // keeps bytes from 0x80 up from being sign-extended over the higher ones.
    for (int i = 0; i < 8; ++i) length |= uint64_t(static_cast<unsigned char>(head[5 + i])) << (8 * i);
    std::string body(length, '\0');
    if (!read_exactly(connection, body.data(), body.size())) return;
    nlohmann::json request = nlohmann::json::parse(body);
    size_t count = request.at("data").size();
    {
      // Stored before the reply goes out, so a client that has its answer finds its entries in
      // received().
      std::lock_guard<std::mutex> hold(mutex_);
      for (const auto &entry : request["data"]) received_.push_back(entry);
    }
    std::string n = std::to_string(count);
    std::string reply = nlohmann::json{{"response", "success"},
                                       {"info", "processed: " + n + "; failed: 0; total: " + n +
                                                    "; seconds spent: 0"}}
                            .dump();
    std::string frame = "ZBXD\1";
    // The length counts the JSON alone, without the 13 bytes of header.
    for (int i = 0; i < 8; ++i) frame += static_cast<char>((reply.size() >> (8 * i)) & 0xFF);
    frame += reply;
    (void)!::send(connection, frame.data(), frame.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  std::mutex mutex_;
  std::vector<nlohmann::json> received_;
};

// Runs a command line, returns its exit status and puts its output in *output.
inline int run_command(const std::string &command, std::string *output) {
  // popen captures standard output only, so standard error is joined to it; the text is appended
  // to whatever *output already holds.
  FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  // pclose waits for the command and gives a wait status, not an exit code; an end other than a
  // normal exit becomes -1, as does a failed popen.
  int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
