#include "sender_file.h"

#include "append_record.h"
#include "sender_line.h"

std::string sender_file_path(const char *prefix, std::time_t seconds) {
  return prefix + decimal_seconds(seconds);
}

bool append_sender_lines(std::time_t seconds, std::string_view lines,
                         const char *prefix) {
  // Informs of one second append to one file: it stays open between them.
  return append_record_kept_open(sender_file_path(prefix, seconds), lines, WriteFailureKind::sender_file);
}

bool compose_value_line(std::string *lines, const char *imsi, std::string_view name,
                        std::time_t seconds, std::string_view value) {
  const std::optional<SenderLineHost> host = SenderLineHost::of(imsi);
  if (!host) return false;
  append_sender_line(lines, *host, name, seconds, value);
  return true;
}

void SenderLineBatch::add(std::time_t seconds, const SenderLineHost &host,
                          std::string_view name, std::string_view value) {
  if (!lines_.empty() && seconds != seconds_) (void)flush();
  seconds_ = seconds;
  append_sender_line(&lines_, host, name, seconds, value);
}

void SenderLineBatch::add(std::time_t seconds, const SenderLineHost &host,
                          const SenderLineKey &key, std::string_view value) {
  if (!lines_.empty() && seconds != seconds_) (void)flush();
  seconds_ = seconds;
  if (clock_.seconds() != static_cast<std::int64_t>(seconds)) clock_ = sender_format::Clock(seconds);
  append_sender_line(&lines_, host, key, clock_, value);
}

bool SenderLineBatch::add(std::time_t seconds, const char *imsi,
                          std::string_view name, std::string_view value) {
  const std::optional<SenderLineHost> host = SenderLineHost::of(imsi);
  if (!host) return false;
  add(seconds, *host, name, value);
  return true;
}

bool SenderLineBatch::flush() {
  if (!lines_.empty()) {
    // Once false it stays false, and the lines are dropped even then, not retried.
    if (!append_sender_lines(seconds_, lines_, prefix_.c_str())) all_written_ = false;
    lines_.clear();
  }
  return all_written_;
}
