#include "console_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "build_settings.h"
#include "write_all.h"

namespace {

// What a stream is, as far as a write to it can block: a regular file
// takes a line at once; a socket is written with MSG_DONTWAIT, which never
// blocks whatever the descriptor's flags (shared with other processes);
// anything else (a pipe, a terminal) is written only once poll(2) calls it
// writable. Taken at a stream's first line with fstat(2).
enum class StreamKind : unsigned char { unknown, regular_file, socket, other };

// What the console has shown of standard output and standard error.
// `gone`: a write failed for good (EPIPE: the reader closed its end; EBADF):
// nothing is written to it again. `stalled`: the last line did not get
// through within the send time-out: later lines are written only as far as
// the stream takes them at once, until one gets through whole again. Plain
// lock-free atomics: the signal handler reads and sets them too.
struct StreamState {
  std::atomic<bool> gone{false};
  std::atomic<bool> stalled{false};
  std::atomic<StreamKind> kind{StreamKind::unknown};
};
StreamState stream_state[3];

StreamState *state_of(int fd) {
  return fd >= 0 && fd < 3 ? &stream_state[fd] : nullptr;
}

StreamKind kind_of(int fd, StreamState *state) {
  if (!state) return StreamKind::other;
  StreamKind kind = state->kind.load(std::memory_order_relaxed);
  if (kind != StreamKind::unknown) return kind;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    kind = StreamKind::other;  // the write reports what is wrong
  } else if (S_ISREG(st.st_mode)) {
    kind = StreamKind::regular_file;
  } else if (S_ISSOCK(st.st_mode)) {
    kind = StreamKind::socket;
  } else {
    kind = StreamKind::other;
  }
  state->kind.store(kind, std::memory_order_relaxed);
  return kind;
}

// The line through the stream's own kind of write: one system call where
// the stream takes the line at once, else the waiting loop for the rest.
WriteAllResult write_line(int fd, StreamState *state, std::string_view bytes,
                          std::chrono::steady_clock::time_point deadline) {
  switch (kind_of(fd, state)) {
    case StreamKind::regular_file:
      return write_all(fd, bytes);
    case StreamKind::socket: {
      ssize_t n;
      do {
        n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n == static_cast<ssize_t>(bytes.size())) return {bytes.size(), 0};
      if (n < 0 && errno == ENOTSOCK) {
        // No longer a socket: its kind is taken again at the next line.
        state->kind.store(StreamKind::unknown, std::memory_order_relaxed);
        n = 0;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return {0, errno};
      }
      const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
      WriteAllResult rest = write_all_until(fd, bytes.substr(sent), deadline);
      rest.written += sent;
      return rest;
    }
    case StreamKind::unknown:
    case StreamKind::other:
      break;
  }
  return write_all_until(fd, bytes, deadline);
}

void write_console(int fd, std::string_view bytes) {
  StreamState *state = state_of(fd);
  if (state && state->gone.load(std::memory_order_relaxed)) return;
  auto deadline = std::chrono::steady_clock::now();
  if (!state || !state->stalled.load(std::memory_order_relaxed))
    deadline += std::chrono::seconds(settings::send_timeout);
  const int saved_errno = errno;
  const WriteAllResult result = write_line(fd, state, bytes, deadline);
  if (state) {
    if (result.error == EPIPE || result.error == EBADF) state->gone.store(true, std::memory_order_relaxed);
    state->stalled.store(result.error == ETIMEDOUT, std::memory_order_relaxed);
  }
  errno = saved_errno;
}

}  // namespace

std::string printable_text(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
      text += c;
      continue;
    }
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

void console_line(int fd, std::string_view line) {
  std::string text = printable_text(line);
  text += '\n';
  write_console(fd, text);
}

void console_text(int fd, std::string_view bytes) { write_console(fd, bytes); }

void console_sigpipe_notice() {
  static const char kLine[] = "Vantrel Caught SIGPIPE...\n";
  StreamState &state = stream_state[STDOUT_FILENO];
  if (state.gone.load(std::memory_order_relaxed)) return;
  const int saved_errno = errno;
  // One wait and one write of a line shorter than PIPE_BUF, which a
  // writable pipe takes whole: the handler never blocks past the send
  // time-out, and not at all on a console that is already stalled.
  const int wait_ms = state.stalled.load(std::memory_order_relaxed) ? 0 : settings::send_timeout * 1000;
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  const int ready = ::poll(&p, 1, wait_ms);
  if (ready > 0) {
    if (::write(STDOUT_FILENO, kLine, sizeof kLine - 1) < 0 && (errno == EPIPE || errno == EBADF))
      state.gone.store(true, std::memory_order_relaxed);
  } else if (ready == 0) {
    state.stalled.store(true, std::memory_order_relaxed);
  }
  errno = saved_errno;
}
