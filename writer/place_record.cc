#include "place_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "append_record.h"
#include "write_all.h"

namespace {

std::atomic<unsigned long> partial_count{0};

// Names this process placed a record under lately, by the hash of the
// name, one per slot. A record placed under one of them again (a device
// that informed twice in a second) most likely finds the file there, and
// is appended to it at once instead of being written to a file of its own
// first that its link then finds the name taken for. Only a hint: a name
// gone since (claimed by the shipper) costs one failed open and takes the
// usual way, and a name placed by another process takes the usual way,
// whose link finds it.
constexpr size_t kRecentNames = 256;
std::atomic<size_t> recent_names[kRecentNames];

std::atomic<size_t> &recent_slot(size_t name_hash) { return recent_names[name_hash % kRecentNames]; }

void remove_partial(const std::string &partial) { (void)::unlink(partial.c_str()); }

int open_retrying(const char *path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Where the record was left by one way of placing it.
enum class Placed { done, failed, other_way };

// The record in a file without a name (O_TMPFILE) that gets `path` as its
// first name once it is whole: no directory entry is made and removed for
// a temporary name, and a process killed on the way leaves nothing. Not
// every file system and kernel can (other_way: nothing was written); the
// name is given through /proc, which needs no privilege.
Placed place_unnamed(const std::string &path, std::string_view record, WriteFailureKind kind) {
  const int fd = open_retrying(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Placed::other_way;
    report_write_failure(kind, "open", path, errno);
    return Placed::failed;
  }
  const WriteAllResult result = write_all(fd, record);
  if (result.error != 0) {
    ::close(fd);  // the file goes with its last descriptor
    report_write_failure(kind, "write", path, result.error);
    return Placed::failed;
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int linked = ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  const int link_error = linked == 0 ? 0 : errno;
  ::close(fd);
  if (linked == 0) return Placed::done;
  // A record of the same name came first: this one follows it in the file.
  if (link_error == EEXIST) return append_record(path, record, kind) ? Placed::done : Placed::failed;
  // No /proc to give the name through.
  if (link_error == ENOENT) return Placed::other_way;
  report_write_failure(kind, "link", path, link_error);
  return Placed::failed;
}

}  // namespace

std::string partial_record_path(const std::string &path) {
  const size_t slash = path.rfind('/');
  std::string partial = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Short and fixed in form: no name that fits the directory is too long
  // for it, and it starts with a dot, so that patterns skip it.
  partial += ".partial-";
  partial += std::to_string(static_cast<long>(::getpid()));
  partial += '-';
  partial += std::to_string(partial_count.fetch_add(1, std::memory_order_relaxed));
  return partial;
}

bool place_named_record(const std::string &path, std::string_view record, WriteFailureKind kind) {
  const std::string partial = partial_record_path(path);
  int fd = open_retrying(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (fd < 0) {
    report_write_failure(kind, "open", path, errno);
    return false;
  }
  const WriteAllResult result = write_all(fd, record);
  if (result.error != 0) {
    ::close(fd);
    remove_partial(partial);
    report_write_failure(kind, "write", path, result.error);
    return false;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    const int error_number = errno;
    remove_partial(partial);
    report_write_failure(kind, "close", path, error_number);
    return false;
  }

  if (::link(partial.c_str(), path.c_str()) == 0) {
    remove_partial(partial);
    return true;
  }
  const int error_number = errno;
  remove_partial(partial);
  // A record of the same name came first: this one follows it in the file.
  if (error_number == EEXIST) return append_record(path, record, kind);
  report_write_failure(kind, "link", path, error_number);
  return false;
}

bool place_record(const std::string &path, std::string_view record, WriteFailureKind kind) {
  const size_t name_hash = std::hash<std::string>{}(path);
  std::atomic<size_t> &slot = recent_slot(name_hash);
  if (slot.load(std::memory_order_relaxed) == name_hash) {
    switch (append_record_to_existing(path, record, kind)) {
      case AppendToExisting::appended:
        return true;
      case AppendToExisting::failed:
        return false;
      case AppendToExisting::absent:
        break;
    }
  }
  bool placed = false;
  switch (place_unnamed(path, record, kind)) {
    case Placed::done:
      placed = true;
      break;
    case Placed::failed:
      return false;
    case Placed::other_way:
      placed = place_named_record(path, record, kind);
      break;
  }
  if (placed) slot.store(name_hash, std::memory_order_relaxed);
  return placed;
}
