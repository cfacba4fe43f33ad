// The tlm module: the zabbix_sender command line for one monitored value,
// printed on standard error, never run.
#pragma once

#include <string>

// Prints, as one line on standard error (then flushed):
//   /usr/bin/zabbix_sender -z <server> -s IMSI-<imsi> -k <name> -o <value> >/dev/null 2>&1
// with the server address fixed at build time (CWMP_TLM_SERVER). Each
// argument is written as shell_word() gives it, so a POSIX shell runs the
// line with exactly these arguments; ordinary arguments print unquoted.
// The line ends at the first NUL any argument holds (see tlm_command_line).
// Starts no process, sends nothing. Returns 0. Calls on several threads
// may interleave their lines.
int tlmSend(std::string imsi, std::string name, std::string value);

// The line tlmSend prints, without the line feed. An argument holding a NUL
// is cut there, written as shell_word() of the part before it, and ends the
// line: no later piece (nor the redirection) follows.
std::string tlm_command_line(const std::string &imsi, const std::string &name,
                             const std::string &value);

// `word` unchanged when it is made only of ASCII letters, digits and
// "@%+=:,./_-" and is not empty; otherwise in single quotes, each "'" written
// as "'\''" (the empty text as "''").
std::string shell_word(const std::string &word);
