/*
 * Turns an identifier, a name and a value into one shell command line and writes it to standard
 * error: tlmSend calls tlm_command_line, which passes each argument through shell_word.
 */
#include "tlm.h"

#include <cstdio>
#include <string_view>

#include "tlm_settings.h"

namespace {

bool is_plain_shell_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_word(const std::string &word) {
  // An empty word counts as not plain: printed bare it would vanish and shift the arguments after
  // it.
  bool plain = !word.empty();
  for (char c : word) plain = plain && is_plain_shell_byte(c);
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) {
    // No escape works inside single quotes, so the quotes close, an escaped one follows and they
    // reopen: a'b gives 'a'\''b'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string tlm_command_line(const std::string &imsi, const std::string &name,
                             const std::string &value) {
  const std::string tlm_sender = "/usr/bin/zabbix_sender";
  std::string cmd = tlm_sender;
  // Appends one argument; false once an argument held a NUL, which ends the
  // line as it would end a C string.
  auto add = [&cmd](const char *option, const std::string &argument) {
    size_t nul = argument.find('\0');
    cmd += option;
    cmd += shell_word(argument.substr(0, nul));
    return nul == std::string::npos;
  };
  // The && stops at the first false, so a NUL in name drops -o too.
  if (add(" -z ", TLM_SERVER_ADDRESS) && add(" -s ", "IMSI-" + imsi) &&
      add(" -k ", name) && add(" -o ", value)) {
    cmd += " >/dev/null 2>&1";
  }
  return cmd;
}

int tlmSend(std::string imsi, std::string name, std::string value) {
  std::string line = tlm_command_line(imsi, name, value) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 0;
}
