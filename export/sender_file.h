// The per-second sender files: "<prefix><seconds>", appended, never truncated.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "sender_line.h"

// "<prefix>" followed by the decimal seconds.
std::string sender_file_path(const char *prefix, std::time_t seconds);

// Appends `lines`, whole sender lines all stamped `seconds` (composed with
// append_sender_line), to the sender file of `seconds` as one record
// (append_record): never interleaved with lines of other threads, and on
// disk whole or not at all. A failed open or write is reported on standard
// error (at most once a second) and the lines are lost; returns whether
// they were written. Any thread.
[[nodiscard]] bool append_sender_lines(std::time_t seconds, std::string_view lines,
                         const char *prefix = settings::sender_prefix);

// Appends to `*lines` the sender line of one value stamped `seconds`
// (append_sender_line), or nothing when `imsi` is not usable: asks the IMSI
// rule (SenderLineHost::of) for this one line, so that a value without a
// usable IMSI exports no line. `imsi` may be null. Returns whether a line
// was appended. An export of many values of one IMSI makes its host once
// instead (ValueExport, SenderLineBatch).
[[nodiscard]] bool compose_value_line(std::string *lines, const char *imsi, std::string_view name,
                                      std::time_t seconds, std::string_view value);

// The lines of one Inform, written with as few appends as the clock allows:
// lines added with the same seconds are kept together, and each change of
// second (and flush(), and the destructor) appends the kept lines to their
// own second's file. For the handler that exports without threads:
//   SenderLineBatch batch;
//   for (...) batch.add(std::time(nullptr), host, name, value);
//   bool stored = batch.flush();
// One batch belongs to one thread; nothing is shared between batches.
class SenderLineBatch {
 public:
  // `prefix` is copied.
  explicit SenderLineBatch(const char *prefix = settings::sender_prefix)
      : prefix_(prefix) {}
  SenderLineBatch(const SenderLineBatch &) = delete;
  SenderLineBatch &operator=(const SenderLineBatch &) = delete;
  ~SenderLineBatch() { (void)flush(); }

  // Adds the line of one value of `host` (append_sender_line).
  void add(std::time_t seconds, const SenderLineHost &host, std::string_view name,
           std::string_view value);
  // The same with the key composed beforehand (SenderLineKey).
  void add(std::time_t seconds, const SenderLineHost &host, const SenderLineKey &key,
           std::string_view value);
  // The same, asking the IMSI rule for this line (compose_value_line):
  // returns false and adds nothing when `imsi` (may be null) is not usable.
  bool add(std::time_t seconds, const char *imsi, std::string_view name,
           std::string_view value);
  // Appends the kept lines, if any, to their file. Returns whether every
  // line this batch was given so far is on disk.
  bool flush();

 private:
  const std::string prefix_;
  std::time_t seconds_ = 0;
  sender_format::Clock clock_{0};  // seconds_ in decimal, for the lines composed with keys
  std::string lines_;
  bool all_written_ = true;
};
