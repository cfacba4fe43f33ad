// ceiling_threads: the connection work the collector's design mandates and
// nothing else. One thread accepts; every accepted connection gets a new
// detached thread that reads the request to the end of its Content-Length
// body, writes a fixed answer (the InformResponse, or for an empty POST the
// "Data required" fault) with the collector's HTTP head, and closes.
// No SOAP, no export. Runs until killed, or --max-seconds.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/cli_args.h"

namespace {

const char kUsage[] =
    "usage: ceiling_threads --port P --answer-file FILE --fault-file FILE\n"
    "                       [--backlog N (1, as the collector)] [--max-seconds S]\n"
    "                       [--max-connections N]\n"
    "                       [--console-lines]";

std::string g_answer;  // whole HTTP answers, built once before the first accept
std::string g_fault;
bool g_console_lines = false;

std::string http_answer(int status, const char* reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nServer: ACS/1.1 By Vantrel\r\nX-Frame-Options: SAMEORIGIN\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die_usage("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long content_length(const char* head, size_t len) {
  const char* p = head;
  const char* end = head + len;
  while (p < end) {
    const char* eol = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) break;
    if (eol - p > 15 && strncasecmp(p, "content-length:", 15) == 0) return std::strtol(p + 15, nullptr, 10);
    p = eol + 1;
  }
  return 0;
}

void serve(int fd) {
  char buf[16384];
  size_t have = 0;
  size_t head_end = 0;
  while (head_end == 0) {
    if (have == sizeof buf) return;  // head too long: drop the connection
    ssize_t n = recv(fd, buf + have, sizeof buf - have, 0);
    if (n <= 0) return;
    have += static_cast<size_t>(n);
    void* mark = memmem(buf, have, "\r\n\r\n", 4);
    if (mark) head_end = static_cast<size_t>(static_cast<char*>(mark) - buf) + 4;
  }
  long body = content_length(buf, head_end);
  long left = body - static_cast<long>(have - head_end);
  while (left > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    left -= n;
  }
  const std::string& out = body == 0 ? g_fault : g_answer;
  size_t sent = 0;
  while (sent < out.size()) {
    ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void* connection_thread(void* arg) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  if (g_console_lines) {
    std::fputs("A connection Arrived....\n", stderr);
    std::fflush(stderr);
  }
  serve(fd);
  close(fd);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  CliArgs args(argc, argv);
  int port = static_cast<int>(args.number("port", 0));
  int backlog = static_cast<int>(args.number("backlog", 1));
  std::string answer_file = args.text("answer-file", "");
  std::string fault_file = args.text("fault-file", "");
  int64_t max_seconds = args.number("max-seconds", 3600);
  int64_t max_connections = args.number("max-connections", 1000000000);
  g_console_lines = args.flag("console-lines");
  args.finish(kUsage);
  if (port <= 0 || port > 65535 || answer_file.empty() || fault_file.empty() || max_seconds <= 0)
    die_usage(kUsage);
  g_answer = http_answer(200, "OK", read_file(answer_file));
  g_fault = http_answer(500, "Internal Server Error", read_file(fault_file));

  signal(SIGPIPE, SIG_IGN);
  alarm(static_cast<unsigned>(max_seconds));  // SIGALRM ends the process

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(listener, backlog) < 0) {
    std::fprintf(stderr, "ceiling_threads: bind/listen 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("ceiling_threads: listening on 127.0.0.1:%d, backlog %d, answer %zu bytes\n", port, backlog,
              g_answer.size());
  std::fflush(stdout);

  // Threads are created detached rather than detached after creation:
  // pthread_detach() racing with the thread's own exit reads the thread's
  // descriptor after the thread may have unmapped its stack (glibc 2.36,
  // seen as a SIGSEGV in pthread_detach under load here).
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);

  timeval timeout{5, 0};  // the collector's receive and send time-outs
  for (int64_t accepted = 0; accepted < max_connections;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        usleep(10000);  // out of descriptors: let connections finish rather than spin
        continue;
      }
      std::fprintf(stderr, "ceiling_threads: accept: %s\n", std::strerror(errno));
      return 1;
    }
    ++accepted;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    pthread_t thread;
    if (pthread_create(&thread, &detached, connection_thread,
                       reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0) {
      close(fd);
      usleep(1000);  // out of threads: let some finish
    }
  }
  sleep(6);  // let the last connections finish (their time-outs are 5 s)
  return 0;
}
