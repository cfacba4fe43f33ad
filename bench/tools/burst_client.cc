// burst_client: opens --connections connections to a loopback server at
// once, sends the bytes of --request on each (or nothing with --idle, and
// holds them --hold-seconds), reads every answer to its end, closes them
// all and prints one "burst_client key=value" line: connections made,
// answers that began with "HTTP/1.1 200", and the seconds it took.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/loopback_target.h"
#include "common/monotonic_clock.h"

namespace {

// One socket and its progress. done means that there is no descriptor left to close, either
// because connecting failed or because the event loop has closed it.
struct Connection {
  int fd = -1;
  size_t sent = 0;
  std::string answer;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  CliArgs args(argc, argv);
  std::string target = args.text("target", "127.0.0.1:8001");
  int64_t count = args.number("connections", 5000);
  std::string request_path = args.text("request", "");
  bool idle = args.flag("idle");
  double hold_seconds = args.real("hold-seconds", 3);
  double max_seconds = args.real("max-seconds", 120);
  args.finish("usage: burst_client --target 127.0.0.1:PORT [--connections 5000] (--request FILE | --idle "
              "[--hold-seconds 3]) [--max-seconds 120]");
  const sockaddr_in address = loopback_target(target, "burst_client");
  // The two sides are equal when both --request and --idle are given or neither is, so exactly one
  // must be present.
  if (count < 1 || (idle == !request_path.empty())) die_usage("burst_client: --request FILE or --idle");

  std::string request;
  if (!idle) {
    std::ifstream in(request_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    request = bytes.str();
    if (request.empty()) die_usage("burst_client: empty or unreadable --request");
  }
  // Each connection needs a descriptor, so the soft limit is raised to the hard one, as far as an
  // unprivileged process may go.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  const uint64_t start = monotonic_ns();
  const uint64_t end = start + static_cast<uint64_t>(max_seconds * 1e9);
  int poller = epoll_create1(0);
  std::vector<Connection> connections(static_cast<size_t>(count));
  int64_t made = 0;
  for (size_t i = 0; i < connections.size(); ++i) {
    Connection& c = connections[i];
    c.fd = connect_nonblocking(address);
    if (c.fd < 0) {
      c.done = true;
      continue;
    }
    ++made;
    epoll_event event{};
    // A connected socket with free buffer space is always writable, so asking for EPOLLOUT in idle
    // mode would wake the loop without pause.
    event.events = idle ? EPOLLIN : (EPOLLIN | EPOLLOUT);
    // The event carries the index into connections, which is how the loop below finds the entry.
    event.data.u64 = i;
    epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event);
  }

  int64_t open_count = made, answered = 0;
  // Counted from the start, so time spent connecting is part of the hold.
  const uint64_t hold_end = start + static_cast<uint64_t>(hold_seconds * 1e9);
  std::vector<epoll_event> events(1024);
  char buffer[65536];
  // The 100 ms wait lets the time limits be checked again even when no socket has an event.
  while (open_count > 0 && monotonic_ns() < end && !(idle && monotonic_ns() >= hold_end)) {
    int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
    for (int e = 0; e < n; ++e) {
      Connection& c = connections[events[e].data.u64];
      if (c.done) continue;
      if (!idle && c.sent < request.size() && (events[e].events & EPOLLOUT)) {
        // A send may take only part of the request; sent keeps the position, and the next EPOLLOUT
        // continues there. MSG_NOSIGNAL turns a write to a closed connection into an error instead
        // of a SIGPIPE that would end the program.
        ssize_t w = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
        if (w > 0) c.sent += static_cast<size_t>(w);
        if (c.sent == request.size()) {
          epoll_event event{};
          // Once the request is out, write interest is dropped, or the level-triggered poller
          // would keep reporting the socket.
          event.events = EPOLLIN;
          event.data.u64 = events[e].data.u64;
          epoll_ctl(poller, EPOLL_CTL_MOD, c.fd, &event);
        }
      }
      if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ssize_t r = recv(c.fd, buffer, sizeof buffer, 0);
        if (r > 0) c.answer.append(buffer, static_cast<size_t>(r));
        // The end of an answer is the server closing the connection, not a length in its header.
        // EAGAIN only means nothing to read yet.
        if (r == 0 || (r < 0 && errno != EAGAIN)) {
          c.done = true;
          --open_count;
          // rfind with position 0 tests only the start of the answer. Connections still open when
          // the loop stops are not counted.
          if (c.answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
          close(c.fd);
        }
      }
    }
  }
  // Closes what a time limit left open; entries marked done hold no open descriptor and are
  // skipped.
  for (Connection& c : connections)
    if (!c.done) close(c.fd);
  close(poller);
  std::printf("burst_client connections=%lld answered_200=%lld seconds=%.2f\n", static_cast<long long>(made),
              static_cast<long long>(answered), static_cast<double>(monotonic_ns() - start) / 1e9);
  return 0;
}
