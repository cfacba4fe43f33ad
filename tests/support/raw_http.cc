#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "http_answer.h"

namespace {

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// An empty value looks the same as a missing header here; has_header() tells the two apart. Both
// ignore case.
std::string HttpAnswer::header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return "";
}

bool HttpAnswer::has_header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

// A successful probe is a real connection to the listener, closed without sending a byte.
bool port_accepts(int port) {
  int fd = connect_to(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool port_listens(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the column names
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
  }
  return false;
}

HttpAnswer http_exchange(int port, const std::string &bytes, double timeout_seconds) {
  std::string raw;
  bool closed = false;
  int fd = connect_to(port);
  if (fd >= 0) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
      // SIGPIPE, which would end the test process. A failed send only ends the sending; the
      // reading below still runs.
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // The time-out starts here, so it covers the reading and not the blocking sends above.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    char buffer[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = true;  // EOF, or a reset: either way the server closed it
        break;
      }
      raw.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  }
  HttpAnswer answer = parse_answer(raw);
  answer.closed_by_server = closed;
  return answer;
}

HttpAnswer http_exchange_while_sending(int port, const std::string &bytes, double timeout_seconds) {
  std::string raw;
  bool closed = false;
  int fd = connect_to(port);
  if (fd >= 0) {
    size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    char buffer[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // The first byte received ends the sending for good. POLLOUT is then left out as well, since
      // a writable socket would wake poll() at once on each pass.
      const bool sending = sent < bytes.size() && raw.empty();
      pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      // Input is handled before output, so an answer or a close that is already there wins over
      // sending more.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          closed = true;  // EOF, or a reset
          break;
        }
        raw.append(buffer, static_cast<size_t>(n));
      } else if (sending && (p.revents & POLLOUT)) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Counting everything as sent stops the writes, while the loop goes on reading until EOF,
        // a reset or the deadline.
        if (n > 0) sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) sent = bytes.size();  // the server is gone
      }
    }
    close(fd);
  }
  HttpAnswer answer = parse_answer(raw);
  answer.closed_by_server = closed;
  return answer;
}

HttpAnswer parse_answer(std::string raw) {
  HttpAnswer answer;
  answer.raw = std::move(raw);
  ParsedHttpAnswer parsed;
  if (!parse_http_answer(answer.raw, &parsed)) return answer;
  answer.head = parsed.head;
  answer.body = parsed.body;
  answer.status_line = parsed.status_line;
  for (const auto &h : parsed.headers) answer.headers.emplace_back(h.first, h.second);
  return answer;
}

std::string post_request(const std::string &body, const std::string &extra_headers,
                         const std::string &content_type) {
  return "POST /acs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
         "\r\nSOAPAction: \"\"\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string soap_envelope(const std::string &header, const std::string &body, const std::string &cwmp_namespace) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:soap-enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:cwmp=\"" + cwmp_namespace + "\">\n";
  if (!header.empty()) text += "<soap-env:Header>" + header + "</soap-env:Header>\n";
  text += "<soap-env:Body>" + body + "</soap-env:Body>\n</soap-env:Envelope>\n";
  return text;
}
