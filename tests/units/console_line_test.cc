// Console lines: the printable-bytes rule, and writes that give up on a
// pipe nobody reads or nobody holds instead of blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "console_line.h"
#include "write_all.h"

namespace {

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) read_end = fds[0], write_end = fds[1];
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

// Standard error on a full pipe: the first line waits out the send
// time-out, the next ones do not wait at all, and once the reader drains
// the pipe lines get through again.
TEST(ConsoleLine, FullStandardErrorStallsThenRecovers) {
  Pipe p;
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

}  // namespace
