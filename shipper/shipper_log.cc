#include "shipper_log.h"

#include <unistd.h>

namespace shipper {

void log_line(const std::string& text) {
  const std::string line = "cwmp-shipper: " + text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(2, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace shipper
