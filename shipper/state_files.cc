/*
 * Lists state files in a repeatable order and makes host names fit for file names.
 */
#include "state_files.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>

namespace shipper {

std::vector<std::string> list_directory(const std::string& dir,
                                        const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened looks the same to the caller as an empty one.
  if (!d) return names;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    // Some file systems do not report a type; those entries are let through to `wanted`.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (wanted(name)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string file_name_part(const std::string& host) {
  std::string part = host;
  // The mapping is not reversible: "a b" and "a:b" both become "a_b".
  for (char& c : part)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
  return part;
}

}  // namespace shipper
