// Names and listings of the files in the shipper's directories.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shipper {

// Names of the plain files in `dir` that pass `wanted`, in name order;
// hidden names (temporary files) never.
[[nodiscard]] std::vector<std::string> list_directory(const std::string& dir,
                                                      const std::function<bool(const std::string&)>& wanted);

// A host name as part of a file name: anything but [A-Za-z0-9._-] as '_'.
[[nodiscard]] std::string file_name_part(const std::string& host);

// Held files of a batch Zabbix partly refused while the API could not say
// which hosts exist: "<file>.<batch>+undecided-<refused>".
inline constexpr char kUndecided[] = "+undecided-";
[[nodiscard]] inline bool is_undecided(const std::string& name) {
  return name.find(kUndecided) != std::string::npos;
}

}  // namespace shipper
