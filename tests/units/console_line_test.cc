// Console lines: the printable-bytes rule, and writes that give up on a
// pipe nobody reads or nobody holds instead of blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console_line.h"
#include "test_files.h"
#include "write_all.h"

namespace {

// A pipe, or a connected pair of local stream sockets (as the journal's
// stream is) used the same way.
struct Pipe {
  int read_end = -1, write_end = -1;
  explicit Pipe(bool sockets = false) {
    int fds[2];
    if (sockets ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 : pipe(fds) == 0)
      read_end = fds[0], write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  // Fills the pipe to its last byte; the write end stays blocking.
  size_t fill() const {
    int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    size_t filled = 0;
    char byte = 'x';
    for (ssize_t n; (n = write(write_end, &byte, 1)) > 0;) filled += static_cast<size_t>(n);
    fcntl(write_end, F_SETFL, flags);
    return filled;
  }
  std::string drain() const {
    int flags = fcntl(read_end, F_GETFL);
    fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    fcntl(read_end, F_SETFL, flags);
    return all;
  }
};

auto in_ms(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

TEST(ConsoleLine, PrintableBytesRule) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Inform Recieved from: 00A0B1-LTE%20CPE-S1 at 1700000000",
       "Inform Recieved from: 00A0B1-LTE%20CPE-S1 at 1700000000"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\nforged", "line\\x0aforged"},
      {"\r\t\x1b[2J\x7f", "\\x0d\\x09\\x1b[2J\\x7f"},
      {"back\\slash", "back\\x5cslash"},
      {"\xd0\x9c\xd0\xb8\xd1\x80 \xff", "\xd0\x9c\xd0\xb8\xd1\x80 \xff"},  // bytes above 0x7f pass
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

TEST(ConsoleLine, OneWriteOfThePrintableLineAndItsEnd) {
  Pipe p;
  console_line(p.write_end, "No Content Recieved at 1 for 127.0.0.1\x01");
  EXPECT_EQ(p.drain(), "No Content Recieved at 1 for 127.0.0.1\\x01\n");
}

TEST(WriteAllUntil, WritesEverythingToAReadyDescriptor) {
  Pipe p;
  std::string bytes(10000, 'b');  // more than PIPE_BUF: several chunks
  WriteAllResult r = write_all_until(p.write_end, bytes, in_ms(1000));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.written, bytes.size());
  EXPECT_EQ(p.drain(), bytes);
}

TEST(WriteAllUntil, GivesUpOnAFullPipeAtTheDeadline) {
  Pipe p;
  p.fill();
  WriteAllResult r = write_all_until(p.write_end, "late line\n", in_ms(50));
  EXPECT_EQ(r.error, ETIMEDOUT);
  EXPECT_EQ(r.written, 0u);
  // Room for part of it: what fits goes, the rest times out.
  Pipe q;
  size_t room = q.fill();
  char buffer[4096];
  ASSERT_EQ(read(q.read_end, buffer, sizeof buffer), 4096);
  std::string big(3 * 4096, 'c');
  r = write_all_until(q.write_end, big, in_ms(50));
  EXPECT_EQ(r.error, ETIMEDOUT);
  EXPECT_EQ(r.written, 4096u) << "pipe of " << room << " bytes";
}

TEST(WriteAllUntil, ReportsAClosedPipe) {
  signal(SIGPIPE, SIG_IGN);
  Pipe p;
  close(p.read_end);
  p.read_end = -1;
  WriteAllResult r = write_all_until(p.write_end, "gone\n", in_ms(1000));
  EXPECT_EQ(r.error, EPIPE);
  EXPECT_EQ(r.written, 0u);
}

// Standard error on a full pipe or socket: the first line waits out the
// send time-out, the next ones do not wait at all, and once the reader
// drains the stream lines get through again.
void full_standard_error_stalls_then_recovers(bool sockets) {
  Pipe p(sockets);
  ASSERT_GE(p.write_end, 0);
  p.fill();
  const int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(dup2(p.write_end, STDERR_FILENO), 0);
  console_line(STDERR_FILENO, "first, waits out the send time-out");
  console_line(STDERR_FILENO, "second, dropped at once");
  std::string drained = p.drain();
  console_line(STDERR_FILENO, "after the drain");
  console_line(STDERR_FILENO, "and the next");
  std::string after = p.drain();
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  EXPECT_EQ(drained.find("first"), std::string::npos);
  EXPECT_EQ(after, "after the drain\nand the next\n");
}

TEST(ConsoleLine, FullStandardErrorStallsThenRecovers) { full_standard_error_stalls_then_recovers(false); }

// Sockets are written without a poll first: the write must still not block.
TEST(ConsoleLine, FullStandardErrorSocketStallsThenRecovers) { full_standard_error_stalls_then_recovers(true); }

TEST(ConsoleLine, ClosedStandardErrorSocketIsGoneForGood) {
  signal(SIGPIPE, SIG_IGN);
  Pipe p(true);
  ASSERT_GE(p.write_end, 0);
  close(p.read_end);
  p.read_end = -1;
  const int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(dup2(p.write_end, STDERR_FILENO), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) console_line(STDERR_FILENO, "to nobody");
  const auto spent = std::chrono::steady_clock::now() - start;
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  EXPECT_LT(spent, std::chrono::seconds(1)) << "a closed socket fails at once; nothing waits";
}

// Standard error on a regular file (written without a poll first): lines of
// many threads land whole, each thread's in its order, a line longer than
// PIPE_BUF included.
TEST(ConsoleLine, LinesToARegularFileLandWholeAndInOrder) {
  units_test::TempDir dir;
  const std::string path = dir.path() + "/stderr.txt";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  const int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(dup2(file, STDERR_FILENO), 0);
  constexpr int kThreads = 8, kLines = 200;
  const std::string long_tail(6000, 'l');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &long_tail] {
      for (int i = 0; i < kLines; ++i)
        console_line(STDERR_FILENO, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                        (i == kLines / 2 ? long_tail : std::string()));
    });
  for (std::thread &thread : threads) thread.join();
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(file);

  std::map<int, int> next_line;  // thread -> the line it must show next
  std::istringstream lines(units_test::read_file(path));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line.substr(0, 80);
    EXPECT_EQ(i, next_line[t]++) << "thread " << t;
    const std::string whole = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                              (i == kLines / 2 ? long_tail : std::string());
    EXPECT_EQ(line, whole);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
