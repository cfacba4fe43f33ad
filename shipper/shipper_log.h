// The shipper's diagnostics: one line per event on standard error.
#pragma once

#include <string>

namespace shipper {

// Writes "cwmp-shipper: " + text + "\n" in one write, so lines stay whole.
void log_line(const std::string& text);

}  // namespace shipper
