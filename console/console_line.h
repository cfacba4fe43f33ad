// Console lines on standard output and standard error. Each line goes to
// the stream in a single write(2) where the stream takes it whole, so that
// lines of concurrent threads do not interleave. A console that stops
// reading (a full pipe or socket) or is gone (a closed pipe, EPIPE) never
// holds a connection longer than the send time-out; errors are otherwise
// ignored, since the console is the only place they could be reported.
// A line to a regular file or a socket (the journal's) costs one system
// call: the kind of standard output and of standard error is taken at
// their first line, and they keep the file they had then (nothing in this
// process replaces them); pipes and terminals are polled before each write.
#pragma once

#include <string>
#include <string_view>

// `bytes` with every control byte (below 0x20, and 0x7F) and the backslash
// written as "\xNN", so that device-supplied bytes cannot move the cursor,
// forge a line or hide in the terminal. Other bytes, UTF-8 included, pass.
[[nodiscard]] std::string printable_text(std::string_view bytes);

// Writes printable_text(line) and a line end to `fd`. Any thread.
void console_line(int fd, std::string_view line);

// Writes `bytes` as they are (the banner, the runtime's fault report). Any
// thread.
void console_text(int fd, std::string_view bytes);

// "Vantrel Caught SIGPIPE..." and a line end on standard output, with one
// write(2) at most and never a loop: safe in a signal handler. Once standard
// output is gone it writes nothing, so that the SIGPIPE its own write raises
// ends in a handler that returns at once.
void console_sigpipe_notice();
