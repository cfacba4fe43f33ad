#include "tlm_send.h"

#include <ctime>
#include <optional>
#include <string>

#include "build_settings.h"
#include "sender_file.h"
#include "sender_line.h"

bool export_to_sender_file(const char *prefix, const char *name,
                           const char *value, const SenderLineHost &host) {
  if (name == nullptr || value == nullptr) return true;
  // One clock reading names the file and stamps the line.
  std::time_t seconds = std::time(nullptr);
  std::string line;
  append_sender_line(&line, host, name, seconds, value);
  return append_sender_lines(seconds, line, prefix);
}

bool export_to_sender_file(const char *prefix, const char *name,
                           const char *value, const char *imsi) {
  if (name == nullptr || value == nullptr) return true;
  const std::optional<SenderLineHost> host = SenderLineHost::of(imsi);
  if (!host) return true;
  return export_to_sender_file(prefix, name, value, *host);
}

void TLM_Send(char **Name, char **Value, char **imsi) {
  // Tests only the outer pointers; export_to_sender_file() tests what they point to.
  if (Name == nullptr || Value == nullptr || imsi == nullptr) return;
  (void)export_to_sender_file(settings::sender_prefix, *Name, *Value, *imsi);
}
