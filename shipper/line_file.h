// Whole-file reads and crash-safe writes of the shipper's files: sender
// lines (one value per line, each ended by a line feed) and its journal.
#pragma once

#include <string>
#include <vector>

namespace shipper {

// Reads the whole file. Returns false and sets `error` if it cannot be
// read; ENOENT is reported as `error` "gone".
[[nodiscard]] bool read_text(const std::string& path, std::string& text, std::string& error);

// Reads every line (without its line feed). A last line without a line
// feed is still a line. Errors as read_text.
[[nodiscard]] bool read_lines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// Replaces `path` by a file holding `text`: written to a hidden temporary
// file beside it, synced, renamed over it and the directory synced, so
// after a crash the file holds either the old or the new text, whole.
[[nodiscard]] bool replace_with_text(const std::string& path, const std::string& text, std::string& error);

// replace_with_text with `lines`, each ended by a line feed.
[[nodiscard]] bool replace_with_lines(const std::string& path, const std::vector<std::string>& lines,
                                      std::string& error);

// Creates `path` and its missing parents with mode 0750.
[[nodiscard]] bool make_directories(const std::string& path, std::string& error);

// The last component of a path, and all before its last slash.
[[nodiscard]] std::string base_name(const std::string& path);
[[nodiscard]] std::string directory_of(const std::string& path);

}  // namespace shipper
