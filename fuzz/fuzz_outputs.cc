/*
 * Creates the fuzz run's output directory and empties the output places between runs.
 */
#include "fuzz_outputs.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "build_settings.h"

namespace fs = std::filesystem;

bool make_output_directories() {
  std::error_code error;
  fs::create_directories(settings::spool_dir, error);
  // The error code decides, because create_directories() also returns false when the directory
  // already exists.
  return !error;
}

void remove_outputs() {
  std::error_code error;
  // A directory that cannot be opened gives an empty loop.
  for (const auto &entry : fs::directory_iterator(settings::spool_dir, error)) fs::remove(entry.path(), error);
  const fs::path prefix(settings::sender_prefix);
  const std::string stem = prefix.filename().string();
  for (const auto &entry : fs::directory_iterator(prefix.parent_path(), error))
    if (entry.path().filename().string().rfind(stem, 0) == 0) fs::remove(entry.path(), error);
}
