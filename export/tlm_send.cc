#include "tlm_send.h"

#include <ctime>
#include <string>

#include "build_settings.h"
#include "sender_file.h"

bool export_to_sender_file(const char *prefix, const char *name,
                           const char *value, const char *imsi) {
  if (name == nullptr || value == nullptr) return true;
  // One clock reading names the file and stamps the line.
  std::time_t seconds = std::time(nullptr);
  std::string line;
  if (!compose_value_line(&line, imsi, name, seconds, value)) return true;
  return append_sender_lines(seconds, line, prefix);
}

void TLM_Send(char **Name, char **Value, char **imsi) {
  if (Name == nullptr || Value == nullptr || imsi == nullptr) return;
  (void)export_to_sender_file(settings::sender_prefix, *Name, *Value, *imsi);
}
