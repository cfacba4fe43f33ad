// Claiming a complete sender file before it is read: it is renamed out of
// the collector's way into the claim directory, and its lock is taken once,
// which waits out the collector's appends already under way into it. Then
// it is left alone a moment (the settle) for writers that do not take the
// lock. An export that appends later opens the original name and so creates
// a fresh file, which a later pass claims in its turn. No line can land in
// a file after the shipper has read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shipper {

// Moves `name` from `sender_dir` into `claim_dir`, as `name` or, when a
// file of that name is there already (a late append made the name again),
// `name`.1, .2, ... Never replaces a file. Returns the claimed path, or
// empty with `error` (empty `error`: the file was gone).
[[nodiscard]] std::string claim_file(const std::string& sender_dir, const std::string& name,
                                     const std::string& claim_dir, std::string& error);

// The sender file's name of a claimed file: without the ".N" of a claim
// that found its name taken.
[[nodiscard]] std::string claimed_base_name(const std::string& name);

// Orders claimed file names as the lines were written: by the second in the
// name, then by the claim's number (none first).
[[nodiscard]] bool claimed_name_less(const std::string& a, const std::string& b);

}  // namespace shipper
