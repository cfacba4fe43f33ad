// What a process has used, read from /proc: for bounds on the memory and
// CPU a request may cost the server (never wall time).
#pragma once

#include <sys/types.h>

struct ProcStats {
  long peak_rss_kb = -1;  // VmHWM: the largest resident set so far
  long vm_size_kb = -1;   // VmSize: the address space now mapped
  long cpu_ms = -1;       // user and system time so far
  bool read = false;      // false when /proc/PID could not be read
};

ProcStats proc_stats(pid_t pid);
