// Which files of the sender directory are the collector's, and when one is
// complete. The collector names each file by the second of its lines
// ("tlm_sender-1700000000") and appends to it only during that second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shipper {

// The second in the name of a sender file: `file_name` is the name prefix
// followed by decimal digits only. Anything else (other files, our own
// temporary files, names with a sign, blanks or a suffix) is not ours.
[[nodiscard]] std::optional<std::int64_t> sender_file_second(const std::string& file_name,
                                                             const std::string& name_prefix);

// A file is complete once its second is over and `grace_seconds` more have
// passed, which leaves late export threads time to append their lines.
[[nodiscard]] bool sender_file_is_complete(std::int64_t second, std::int64_t now, int grace_seconds);

}  // namespace shipper
