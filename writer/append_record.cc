#include "append_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include "write_all.h"

namespace {

// Between our open and our lock another appender may remove a file it
// created and left empty, or a reader may claim the file by renaming it;
// we then open the name again. Each round needs such a removal or rename
// to have happened. A reader claims a file once, but a writer descheduled
// between its open and its name check on a loaded machine can meet several
// removals in a row (appenders of the current second creating and removing
// empty files); 64 rounds keep a record from failing for that alone.
constexpr int kOpenRounds = 64;

int open_retrying(const char *path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` for appending; `*created` says whether this call made it.
// `access` O_RDWR where the file's last line is read before appending.
int open_for_append(const std::string &path, bool *created, int access = O_WRONLY) {
  for (int round = 0; round < kOpenRounds; ++round) {
    int fd = open_retrying(path.c_str(), access | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
      *created = false;
      return fd;
    }
    fd = open_retrying(path.c_str(), access | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      *created = fd >= 0;
      return fd;
    }
    // Created by someone else in between: open theirs.
  }
  errno = EEXIST;
  return -1;
}

// Threads of this process that append to one file queue on a mutex before
// they take the file's lock: a released flock(2) wakes every waiter at once,
// and with dozens of export threads on one sender file that herd costs a
// third more CPU per Inform; a mutex wakes one. Files share a stripe by
// their name's hash.
std::mutex &stripe_of(const std::string &path) {
  static std::mutex stripes[64];
  return stripes[std::hash<std::string>{}(path) % 64];
}

void lock_exclusive(int fd) {
  // Without the lock (ENOLCK) the record is still written; only a
  // concurrent failure could then glue a fragment.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file this call created and leaves empty goes again, while the name
// still leads to it. Appenders waiting for its lock see it gone and open
// the name anew.
void remove_if_left_empty(int fd, const std::string &path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || held.st_size != 0 || held.st_nlink == 0) return;
  if (::stat(path.c_str(), &named) != 0 || !same_file(held, named)) return;
  (void)::unlink(path.c_str());
}

}  // namespace

PartialUndo undo_partial_append(int fd, off_t start, size_t written) {
  if (written == 0) return PartialUndo::nothing_written;
  struct stat now;
  if (::fstat(fd, &now) == 0 && now.st_size == start + static_cast<off_t>(written)) {
    int cut;
    do {
      cut = ::ftruncate(fd, start);
    } while (cut != 0 && errno == EINTR);
    if (cut == 0) return PartialUndo::cut;
  }
  // One byte: within the fragment's last page, it fits even on a full disk.
  return write_all(fd, "\n").error == 0 ? PartialUndo::isolated : PartialUndo::left;
}

namespace {

enum class Round { written, failed, reopen };

struct Failure {
  const char *call = nullptr;
  int error_number = 0;
};

// Under the lock a live appender leaves only whole lines: it writes its
// record whole or undoes what it wrote. A last line without its line feed
// is what a process killed in the middle of its write left (the kernel
// stops a write to a file between pages for SIGKILL); its record was never
// reported written. That piece is cut off, back to the last line feed, so
// that the record appended now does not glue onto it. Returns the file's
// size after the cut, or -1 when the file could not be read or cut.
off_t cut_torn_last_line(int fd, off_t size) {
  char last;
  if (size == 0) return 0;
  if (::pread(fd, &last, 1, size - 1) != 1) return -1;
  if (last == '\n') return size;
  char block[4096];
  off_t end = size;
  while (end > 0) {
    const off_t start = end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
    const ssize_t got = ::pread(fd, block, static_cast<size_t>(end - start), start);
    if (got != end - start) return -1;
    for (off_t at = end - start; at > 0; --at)
      if (block[at - 1] == '\n') {
        end = start + at;
        return ::ftruncate(fd, end) == 0 ? end : -1;
      }
    end = start;
  }
  return ::ftruncate(fd, 0) == 0 ? 0 : -1;
}

// The part under the locks: checks that `path` still names the file behind
// `fd`, writes `record`, and undoes a partial write. With `whole_lines`
// (sender files) a torn last line is cut off first.
Round write_locked(int fd, const std::string &path, bool created, std::string_view record,
                   Failure *failure, bool whole_lines = false) {
  // Under the lock the name must still lead to this file: another appender
  // may have removed it empty, or a reader claimed it by renaming it away
  // and then took its lock to wait out appends under way. Either way this
  // record belongs in the file now under the name.
  struct stat held, named;
  if (::fstat(fd, &held) != 0) {
    *failure = {"fstat", errno};
    return Round::failed;
  }
  if (held.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 || !same_file(held, named))
    return Round::reopen;
  if (whole_lines) {
    held.st_size = cut_torn_last_line(fd, held.st_size);
    if (held.st_size < 0) {
      *failure = {"ftruncate", errno};
      return Round::failed;
    }
  }

  const WriteAllResult result = write_all(fd, record);
  if (result.error == 0) return Round::written;
  (void)undo_partial_append(fd, held.st_size, result.written);
  if (created) remove_if_left_empty(fd, path);
  *failure = {"write", result.error};
  return Round::failed;
}

// One open, lock and write of `record`; `*failure` says what failed.
Round append_once(const std::string &path, std::string_view record, Failure *failure) {
  bool created = false;
  int fd = open_for_append(path, &created);
  if (fd < 0) {
    *failure = {"open", errno};
    return Round::failed;
  }
  Round round;
  {
    std::lock_guard<std::mutex> in_process(stripe_of(path));
    lock_exclusive(fd);
    round = write_locked(fd, path, created, record, failure);
    (void)::flock(fd, LOCK_UN);
  }
  // close() can report a delayed write error (NFS, quota); EINTR must not
  // be retried on Linux, the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR && round == Round::written) {
    *failure = {"close", errno};
    return Round::failed;
  }
  return round;
}

}  // namespace

namespace {

// The file append_record_kept_open() keeps, and the mutex its appends
// queue on.
struct KeptFile {
  std::mutex mutex;
  std::string path;
  int fd = -1;
};

KeptFile &kept_file() {
  static KeptFile kept;
  return kept;
}

// Closes the kept file. The records written to it were already reported
// written; a delayed write error that close() reports now (NFS, quota) is
// reported for its path all the same.
void close_kept(KeptFile *kept, WriteFailureKind kind) {
  if (kept->fd < 0) return;
  if (::close(kept->fd) != 0 && errno != EINTR) report_write_failure(kind, "close", kept->path, errno);
  kept->fd = -1;
  kept->path.clear();
}

}  // namespace

bool append_record_kept_open(const std::string &path, std::string_view record, WriteFailureKind kind) {
  KeptFile &kept = kept_file();
  std::lock_guard<std::mutex> in_turn(kept.mutex);
  Failure failure{"open", ENOENT};
  for (int round = 0; round < kOpenRounds; ++round) {
    bool created = false;
    if (kept.fd < 0 || kept.path != path) {
      close_kept(&kept, kind);
      const int fd = open_for_append(path, &created, O_RDWR);
      if (fd < 0) {
        report_write_failure(kind, "open", path, errno);
        return false;
      }
      kept.fd = fd;
      kept.path = path;
    }
    Round done;
    {
      // Beside appenders of this process that use append_record().
      std::lock_guard<std::mutex> in_process(stripe_of(path));
      lock_exclusive(kept.fd);
      done = write_locked(kept.fd, path, created, record, &failure, true);
      (void)::flock(kept.fd, LOCK_UN);
    }
    if (done == Round::written) return true;
    // Gone from its name, claimed, or failed: the next round or append
    // opens the name again.
    (void)::close(kept.fd);
    kept.fd = -1;
    kept.path.clear();
    if (done == Round::failed) {
      report_write_failure(kind, failure.call, path, failure.error_number);
      return false;
    }
  }
  report_write_failure(kind, failure.call, path, failure.error_number);
  return false;
}

bool append_record(const std::string &path, std::string_view record, WriteFailureKind kind) {
  Failure failure{"open", ENOENT};
  for (int round = 0; round < kOpenRounds; ++round) {
    switch (append_once(path, record, &failure)) {
      case Round::written:
        return true;
      case Round::failed:
        report_write_failure(kind, failure.call, path, failure.error_number);
        return false;
      case Round::reopen:
        continue;
    }
  }
  report_write_failure(kind, failure.call, path, failure.error_number);
  return false;
}

AppendToExisting append_record_to_existing(const std::string &path, std::string_view record,
                                           WriteFailureKind kind) {
  Failure failure{"open", ENOENT};
  for (int round = 0; round < kOpenRounds; ++round) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return AppendToExisting::absent;
      report_write_failure(kind, "open", path, errno);
      return AppendToExisting::failed;
    }
    Round done;
    {
      std::lock_guard<std::mutex> in_process(stripe_of(path));
      lock_exclusive(fd);
      done = write_locked(fd, path, false, record, &failure);
      (void)::flock(fd, LOCK_UN);
    }
    if (::close(fd) != 0 && errno != EINTR && done == Round::written) {
      report_write_failure(kind, "close", path, errno);
      return AppendToExisting::failed;
    }
    if (done == Round::written) return AppendToExisting::appended;
    if (done == Round::failed) {
      report_write_failure(kind, failure.call, path, failure.error_number);
      return AppendToExisting::failed;
    }
    // Claimed or removed since the open: the name is looked up again.
  }
  report_write_failure(kind, failure.call, path, failure.error_number);
  return AppendToExisting::failed;
}
