#include "host_creations.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "line_file.h"
#include "shipper_log.h"
#include "state_files.h"

namespace shipper {

std::string HostCreations::path_of(const std::string& host) const {
  return held_dir_ + "/" + kPrefix + file_name_part(host);
}

bool HostCreations::record(const std::string& host, std::int64_t now, std::string& error) {
  return replace_with_lines(path_of(host), {std::to_string(now)}, error);
}

std::optional<std::int64_t> HostCreations::created_at(const std::string& host) const {
  std::string text, error;
  if (!read_text(path_of(host), text, error) || text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long second = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || (*end != '\n' && *end != '\0')) return std::nullopt;
  return static_cast<std::int64_t>(second);
}

std::vector<std::int64_t> HostCreations::since(std::int64_t from) const {
  std::vector<std::int64_t> seconds;
  DIR* dir = opendir(held_dir_.c_str());
  if (!dir) return seconds;
  const std::string prefix = kPrefix;
  std::vector<std::string> parts;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size()) parts.push_back(name.substr(prefix.size()));
  }
  closedir(dir);
  for (const auto& part : parts)
    if (const auto at = created_at(part); at && *at >= from) seconds.push_back(*at);
  std::sort(seconds.begin(), seconds.end());
  return seconds;
}

void HostCreations::forget(std::int64_t before, const std::set<std::string>& held_parts) {
  DIR* dir = opendir(held_dir_.c_str());
  if (!dir) return;
  const std::string prefix = kPrefix;
  std::set<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
        name.find(".partial") == std::string::npos)
      names.insert(name);
  }
  closedir(dir);
  for (const auto& name : names) {
    const std::string part = name.substr(prefix.size());
    if (held_parts.count(part)) continue;
    const auto at = created_at(part);
    if (at && *at >= before) continue;
    if (unlink((held_dir_ + "/" + name).c_str()) != 0)
      log_line(name + ": cannot remove the record of a host's creation from " + held_dir_);
  }
}

}  // namespace shipper
