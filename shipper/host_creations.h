// When the shipper created each host whose values may still be held, kept
// on disk beside those values: held/.created.<host> holds the second. The
// values' --host-wait counts from it, so a restart neither shortens nor
// restarts it; a held file whose host has no record (made by someone
// else, or before the record existed) counts from the file's own time.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shipper {

class HostCreations {
 public:
  explicit HostCreations(std::string held_dir) : held_dir_(std::move(held_dir)) {}

  // Records that `host` was created at `now`, durably; false with `error`.
  [[nodiscard]] bool record(const std::string& host, std::int64_t now, std::string& error);

  // The second `host` was created, if recorded.
  [[nodiscard]] std::optional<std::int64_t> created_at(const std::string& host) const;

  // The seconds of the creations recorded at `from` or later, oldest first.
  [[nodiscard]] std::vector<std::int64_t> since(std::int64_t from) const;

  // Removes the records made before `before` of hosts that have no held
  // file left (`held_parts`: the host parts of the held files' names).
  void forget(std::int64_t before, const std::set<std::string>& held_parts);

  // The prefix of a record's name in held/; hidden, so no listing of held
  // values ever sees it.
  static constexpr char kPrefix[] = ".created.";

 private:
  std::string path_of(const std::string& host) const;

  std::string held_dir_;
};

}  // namespace shipper
