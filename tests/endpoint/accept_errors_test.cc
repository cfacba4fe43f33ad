// Accept errors as accept(2) describes them, through the runtime's accept
// hook: those pending on the new connection, a shortage of resources and
// EPERM are reported once and retried; errors of the listening socket
// itself end the loop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accept_loop.h"
#include "server_process.h"
#include "soapcwmpService.h"

namespace {

// The errors the fake accept() reports, one per call, and the calls made.
std::vector<int> errors_to_report;
size_t accept_calls = 0;

SOAP_SOCKET fake_accept(struct soap *, SOAP_SOCKET, struct sockaddr *, int *) {
  errno = accept_calls < errors_to_report.size() ? errors_to_report[accept_calls] : EBADF;
  ++accept_calls;
  return SOAP_INVALID_SOCKET;
}

// A socket on 127.0.0.1, listening or not, or a datagram socket.
enum class Master { listening_stream, bound_stream, datagram };
int make_master(Master kind) {
  int fd = socket(AF_INET, kind == Master::datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  if (kind == Master::listening_stream) listen(fd, 1);
  return fd;
}

struct Outcome {
  size_t calls;
  std::string stderr_text;
  int errnum;
};

// Runs the accept loop against the fake until it returns, with standard
// error captured; with `connection_threads` > 0 on that many threads
// started beforehand.
Outcome run_loop(const std::vector<int> &errors, Master master_kind, int connection_threads = 0) {
  errors_to_report = errors;
  accept_calls = 0;
  cwmpService service(SOAP_XML_INDENT);
  service.soap->master = make_master(master_kind);
  service.soap->faccept = fake_accept;

  std::FILE *capture = std::tmpfile();
  const int saved_stderr = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  accept_connections(service, connection_threads);
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);

  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  close(service.soap->master);
  service.soap->master = SOAP_INVALID_SOCKET;
  return {accept_calls, text, service.soap->errnum};
}

struct Case {
  const char *name;
  int error;
  Master master;
  bool passes;
};

const Case kCases[] = {
    // Pending on the new connection.
    {"ENETDOWN", ENETDOWN, Master::listening_stream, true},
    {"ENOPROTOOPT", ENOPROTOOPT, Master::listening_stream, true},
    {"EHOSTDOWN", EHOSTDOWN, Master::listening_stream, true},
    {"ENONET", ENONET, Master::listening_stream, true},
    {"EHOSTUNREACH", EHOSTUNREACH, Master::listening_stream, true},
    {"ENETUNREACH", ENETUNREACH, Master::listening_stream, true},
    {"ETIMEDOUT", ETIMEDOUT, Master::listening_stream, true},
    {"ECONNABORTED", ECONNABORTED, Master::listening_stream, true},
    {"EPROTO", EPROTO, Master::listening_stream, true},
    {"EOPNOTSUPP on a listening stream socket", EOPNOTSUPP, Master::listening_stream, true},
    // A shortage of resources.
    {"EMFILE", EMFILE, Master::listening_stream, true},
    {"ENFILE", ENFILE, Master::listening_stream, true},
    {"ENOBUFS", ENOBUFS, Master::listening_stream, true},
    {"ENOMEM", ENOMEM, Master::listening_stream, true},
    {"ENOSR", ENOSR, Master::listening_stream, true},
    // A firewall rule.
    {"EPERM", EPERM, Master::listening_stream, true},
    // The listening socket itself.
    {"EBADF", EBADF, Master::listening_stream, false},
    {"EINVAL", EINVAL, Master::listening_stream, false},
    {"ENOTSOCK", ENOTSOCK, Master::listening_stream, false},
    {"EFAULT", EFAULT, Master::listening_stream, false},
    {"EOPNOTSUPP on a datagram socket", EOPNOTSUPP, Master::datagram, false},
    {"EOPNOTSUPP on a stream socket that does not listen", EOPNOTSUPP, Master::bound_stream, false},
    {"an error accept(2) does not list", EISDIR, Master::listening_stream, false},
};

const std::string kReport = "Detail: accept failed in soap_accept()\n";

TEST(AcceptErrors, EachClassRetriedOrEndsTheLoop) {
  // A thread per connection, and two connection threads started beforehand.
  for (int threads : {0, 2}) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (threads ? ", connection threads started beforehand" : ""));
      // Three failures in a row, then EBADF to end the loop of those that pass.
      Outcome out = run_loop({c.error, c.error, c.error}, c.master, threads);
      if (c.passes) {
        EXPECT_EQ(out.calls, 4u) << "retried until the error that does not pass";
        EXPECT_EQ(count_of(out.stderr_text, kReport), 1u) << "one report per burst:\n" << out.stderr_text;
        EXPECT_NE(out.stderr_text.find(std::string("\"") + std::strerror(c.error) + "\"\n"), std::string::npos)
            << out.stderr_text;
        EXPECT_EQ(out.errnum, EBADF);
      } else {
        EXPECT_EQ(out.calls, 1u) << "no retry";
        EXPECT_EQ(out.stderr_text, "") << "the caller reports the error that ends the loop";
        EXPECT_EQ(out.errnum, c.error);
      }
    }
  }
}

TEST(AcceptErrors, ABurstOfMixedErrorsIsReportedOnce) {
  Outcome out = run_loop({EMFILE, ECONNABORTED, EPERM, ENETUNREACH}, Master::listening_stream);
  EXPECT_EQ(out.calls, 5u);
  EXPECT_EQ(count_of(out.stderr_text, kReport), 1u) << out.stderr_text;
  EXPECT_NE(out.stderr_text.find("\"Too many open files\"\n"), std::string::npos) << out.stderr_text;
}

}  // namespace
