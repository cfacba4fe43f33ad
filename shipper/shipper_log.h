// The shipper's diagnostics: one line per event on standard error.
#pragma once

#include <string>

namespace shipper {

// Writes "cwmp-shipper: " + text + "\n" in one write, so lines stay whole.
void log_line(const std::string& text);

// A problem that lasts (a full disk) is logged when it starts, not at
// every try; once it is over, the next one is logged again.
class OncePerBurst {
 public:
  void report(const std::string& text) {
    if (!reported_) log_line(text);
    reported_ = true;
  }
  // True when a problem had been reported.
  bool clear() {
    const bool was = reported_;
    reported_ = false;
    return was;
  }

 private:
  bool reported_ = false;
};

}  // namespace shipper
