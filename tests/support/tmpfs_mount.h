// A small tmpfs mounted by the test on a directory of its own: the bed of a
// full disk. Unmounted again in every exit path.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

class TmpfsMount {
 public:
  // Mounts a tmpfs of `bytes` on `dir` (created if needed). mounted() says
  // whether it worked; why_not() why it did not (not root, no mount
  // namespace rights, ...).
  TmpfsMount(const std::string &dir, long bytes) : dir_(dir) {
    ::mkdir(dir.c_str(), 0777);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = "mount -t tmpfs on " + dir + " refused: " + std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (mounted_ && ::umount(dir_.c_str()) != 0) (void)::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount &) = delete;
  TmpfsMount &operator=(const TmpfsMount &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &why_not() const { return why_not_; }
  const std::string &dir() const { return dir_; }

  // Bytes still free for an unprivileged writer.
  long free_bytes() const {
    struct statvfs fs;
    if (::statvfs(dir_.c_str(), &fs) != 0) return -1;
    return static_cast<long>(fs.f_bavail * fs.f_frsize);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_not_;
};
