#include "place_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "append_record.h"
#include "write_all.h"

namespace {

std::atomic<unsigned long> partial_count{0};

void remove_partial(const std::string &partial) { (void)::unlink(partial.c_str()); }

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

bool place_record(const std::string &path, std::string_view record, WriteFailureKind kind) {
  const std::string partial = partial_record_path(path);
  int fd;
  do {
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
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
