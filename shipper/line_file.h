// Whole-file reads and crash-safe writes of sender-format text: one value
// per line, each line ended by a line feed.
#pragma once

#include <string>
#include <vector>

namespace shipper {

// Reads every line (without its line feed). A last line without a line
// feed is still a line. Returns false and sets `error` if the file cannot
// be read; ENOENT is reported as `error` "gone".
[[nodiscard]] bool read_lines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// Replaces `path` by a file holding `lines`: written to a hidden temporary
// file beside it, flushed to disk, then renamed over it, so after a crash
// the file holds either the old or the new lines, never a mix.
[[nodiscard]] bool replace_with_lines(const std::string& path, const std::vector<std::string>& lines,
                                      std::string& error);

// Appends `lines` to `path` (created if missing), flushed to disk.
[[nodiscard]] bool append_lines(const std::string& path, const std::vector<std::string>& lines,
                                std::string& error);

// Creates `path` and its missing parents with mode 0750.
[[nodiscard]] bool make_directories(const std::string& path, std::string& error);

// The last component of a path.
[[nodiscard]] std::string base_name(const std::string& path);

}  // namespace shipper
