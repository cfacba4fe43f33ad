#include "claim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

namespace shipper {
namespace {

// A rename that fails with EEXIST instead of replacing the target.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: only this process claims, so a
  // look before the rename is enough.
  if (access(to.c_str(), F_OK) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// The second's digits at the end of the base name, and the claim number
// (0 if none).
std::tuple<std::string, unsigned long long, std::string> name_order(const std::string& name) {
  const std::string base = claimed_base_name(name);
  const unsigned long long claim = base.size() < name.size() ? std::strtoull(name.c_str() + base.size() + 1, nullptr, 10) : 0;
  const auto digits = base.find_last_not_of("0123456789");
  const std::string second = digits == std::string::npos ? base : base.substr(digits + 1);
  // Zero-padded to compare as numbers.
  return {std::string(20 - std::min<size_t>(20, second.size()), '0') + second, claim, name};
}

// The collector appends under the file's flock(2) lock and, once it holds
// it, checks that the name still leads to the file it opened. Taking the
// lock once after the rename therefore waits out the appends already under
// way; every later one goes to a new file under the old name.
void wait_out_appends(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  close(fd);  // releases the lock
}

}  // namespace

std::string claim_file(const std::string& sender_dir, const std::string& name, const std::string& claim_dir,
                       std::string& error) {
  error.clear();
  const std::string from = sender_dir + "/" + name;
  for (int n = 0; n < 10000; ++n) {
    const std::string to = claim_dir + "/" + name + (n == 0 ? "" : "." + std::to_string(n));
    if (rename_no_replace(from, to) == 0) {
      wait_out_appends(to);
      return to;
    }
    if (errno == ENOENT && access(from.c_str(), F_OK) != 0) return "";
    if (errno != EEXIST) {
      error = "cannot claim " + from + " into " + claim_dir + ": " + std::strerror(errno);
      return "";
    }
  }
  error = "cannot claim " + from + ": 10000 claims of that name are waiting";
  return "";
}

std::string claimed_base_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size() ||
      name.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return name;
  return name.substr(0, dot);
}

bool claimed_name_less(const std::string& a, const std::string& b) { return name_order(a) < name_order(b); }

}  // namespace shipper
