#include "shipper_log.h"

#include "write_all.h"

namespace shipper {

void log_line(const std::string& text) {
  // Nothing to do when standard error is gone: the line is lost either way.
  (void)write_all(2, "cwmp-shipper: " + text + "\n");
}

}  // namespace shipper
