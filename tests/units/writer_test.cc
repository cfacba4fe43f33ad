// The record writer on real files: a partial append cut off or isolated,
// documents placed whole or appended after one of the same name, and on a
// full disk (a small tmpfs) nothing torn and no empty file left by any of
// many appenders at once; a torn last line of a killed appender cut
// before the next record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "append_record.h"
#include "place_record.h"
#include "test_files.h"
#include "tmpfs_mount.h"

namespace {

using units_test::file_exists;
using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;

TEST(Writer, PartialAppendIsCutOffOrIsolated) {
  const struct {
    const char *why;
    std::string foreign;  // appended by someone else after the fragment
    size_t written;
    PartialUndo undo;
    std::string left;
  } kCases[] = {
      {"nothing written: nothing to undo", "", 0, PartialUndo::nothing_written, "old\n"},
      {"the file still ends with the fragment: cut off", "", 5, PartialUndo::cut, "old\n"},
      {"another append followed: a line end after all", "x\n", 5, PartialUndo::isolated, "old\nIMSI-x\n\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = dir.path() + "/f";
    write_file(path, "old\n");
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "IMSI-", c.written), static_cast<ssize_t>(c.written));
    if (!c.foreign.empty()) {
      ASSERT_EQ(::write(fd, c.foreign.data(), c.foreign.size()), 2);
    }
    EXPECT_EQ(undo_partial_append(fd, 4, c.written), c.undo);
    ::close(fd);
    EXPECT_EQ(read_file(path), c.left);
  }
}

// Both ways of placing a document: through a file without a name (the
// usual one) and through a temporary name (where the first cannot be had).
TEST(Writer, DocumentsArePlacedWholeOrFollowTheirNamesake) {
  const struct {
    const char *why;
    bool (*place)(const std::string &, std::string_view, WriteFailureKind);
  } kWays[] = {{"unnamed file", place_record}, {"temporary name", place_named_record}};
  for (const auto &way : kWays) {
    SCOPED_TRACE(way.why);
    TempDir dir;
    const std::string path = dir.slash() + "dev_100";
    EXPECT_TRUE(way.place(path, "{a}", WriteFailureKind::device_document));
    EXPECT_TRUE(way.place(path, "{b}", WriteFailureKind::device_document));
    EXPECT_EQ(read_file(path), "{a}{b}");
    EXPECT_EQ(dir.file_names(), std::vector<std::string>{"dev_100"}) << "no temporary file stays";

    units_test::wait_for_next_second();  // failure reports are limited to one a second
    testing::internal::CaptureStderr();
    const std::string missing = dir.slash() + "missing/dev_100";
    EXPECT_FALSE(way.place(missing, "{c}", WriteFailureKind::device_document));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("device document not written: open " + missing + ": No such file or directory", 0), 0u) << err;
    EXPECT_EQ(dir.file_names(), std::vector<std::string>{"dev_100"});
  }
}

// Many threads append lines to four files on a disk with six pages left:
// lines run into the end of the disk across page boundaries, and files
// created then find no room. Every file holds whole lines only, none is
// empty, and every line reported written is there.
// Both ways of appending: a descriptor per append, or the file kept open.
using Appender = bool (*)(const std::string &, std::string_view, WriteFailureKind);

void full_disk_leaves_whole_lines_and_no_empty_file(Appender append) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the tmpfs of a full disk needs root";
  TempDir dir;
  TmpfsMount disk(dir.path(), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  {
    int fd = ::open((disk.dir() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fallocate(fd, 0, 0, disk.free_bytes() - 6 * 4096), 0);
    ::close(fd);
  }
  const std::string line(97, 'v');  // 100 bytes with "L", digit and line feed
  constexpr int kThreads = 8, kRecords = 100;
  std::vector<std::vector<int>> written(kThreads, std::vector<int>(4, 0));
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        const int file = (i + t) % 4;
        if (append(disk.dir() + "/lines-" + std::to_string(file), "L" + std::to_string(t) + line + "\n",
                   WriteFailureKind::sender_file))
          ++written[t][file];
      }
    });
  for (std::thread &t : threads) t.join();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("sender file not written: ", 0), 0u) << err;

  int total_written = 0;
  for (const std::vector<int> &per_file : written)
    for (int n : per_file) total_written += n;
  EXPECT_GT(total_written, 0);
  EXPECT_LT(total_written, kThreads * kRecords) << "the disk never ran full";
  for (const std::string &name : TempDir::list_directory(disk.dir())) {
    if (name == "filler") continue;
    SCOPED_TRACE(name);
    ASSERT_EQ(name.rfind("lines-", 0), 0u);
    const std::string bytes = read_file(disk.dir() + "/" + name);
    ASSERT_FALSE(bytes.empty()) << "an empty file stayed";
    EXPECT_EQ(bytes.back(), '\n');
    const int file = name.back() - '0';
    std::vector<int> per_thread(kThreads, 0);
    for (const std::string &l : units_test::split_lines(bytes)) {
      ASSERT_EQ(l.size(), line.size() + 2) << "torn: " << l;
      ASSERT_EQ(l.substr(2), line);
      ++per_thread[l[1] - '0'];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[t], written[t][file]) << "thread " << t;
  }
}

// A reader claims the file by renaming it and taking its lock, then reads
// it: every line appended by threads meanwhile is either in what it read or
// in the file under the name afterwards, exactly once, and nothing lands in
// a claimed file after it was read.
TEST(Writer, FullDiskLeavesWholeLinesAndNoEmptyFile) { full_disk_leaves_whole_lines_and_no_empty_file(append_record); }

TEST(Writer, FullDiskLeavesWholeLinesAndNoEmptyFileWhenKeptOpen) {
  full_disk_leaves_whole_lines_and_no_empty_file(append_record_kept_open);
}

void a_claimed_file_gets_no_late_line(Appender append) {
  TempDir dir;
  const std::string path = dir.path() + "/lines";
  constexpr int kThreads = 4, kRecords = 2000;
  std::atomic<bool> done{false};
  std::vector<std::pair<std::string, std::string>> claims;  // name, what was read
  std::thread claimer([&] {
    // A claim every millisecond: far more often than any reader would.
    for (int k = 0; !done && k < 100000; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string claimed = dir.path() + "/claimed-" + std::to_string(k);
      if (::rename(path.c_str(), claimed.c_str()) != 0) continue;
      int fd = ::open(claimed.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      claims.push_back({claimed, read_file(claimed)});
      ::close(fd);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i)
        EXPECT_TRUE(append(path, std::to_string(t) + " " + std::to_string(i) + "\n", WriteFailureKind::sender_file));
    });
  for (std::thread &w : writers) w.join();
  done = true;
  claimer.join();

  std::string all = file_exists(path) ? read_file(path) : "";
  for (const auto &[name, read] : claims) {
    EXPECT_EQ(read_file(name), read) << name << " grew after it was claimed";
    all += read;
  }
  std::vector<std::string> lines = units_test::split_lines(all);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRecords; ++i) expected.push_back(std::to_string(t) + " " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_GT(claims.size(), 1u) << "the claimer never got between the writers";
}

TEST(Writer, AClaimedFileGetsNoLateLine) { a_claimed_file_gets_no_late_line(append_record); }

TEST(Writer, AClaimedFileGetsNoLateLineWhenKeptOpen) { a_claimed_file_gets_no_late_line(append_record_kept_open); }

int open_descriptors() {
  return static_cast<int>(TempDir::list_directory("/proc/self/fd").size());
}

// What happens to the name between two appends through the kept file; the
// second record always lands under the name, the first stays where the
// file went.
TEST(Writer, KeptFileFollowsItsName) {
  const struct {
    const char *why;
    void (*between)(const std::string &path, const std::string &elsewhere);
    std::string under_name, elsewhere;  // afterwards; elsewhere "-": no such file
  } kCases[] = {
      {"nothing: both records in one file", [](const std::string &, const std::string &) {}, "first\nsecond\n", "-"},
      {"removed: a new file under the name",
       [](const std::string &path, const std::string &) { ASSERT_EQ(::unlink(path.c_str()), 0); }, "second\n", "-"},
      {"claimed by a rename: the claimed file gets nothing more",
       [](const std::string &path, const std::string &elsewhere) {
         ASSERT_EQ(::rename(path.c_str(), elsewhere.c_str()), 0);
       },
       "second\n", "first\n"},
      {"replaced by another file: appended to that one",
       [](const std::string &path, const std::string &elsewhere) {
         write_file(elsewhere, "other\n");
         ASSERT_EQ(::rename(elsewhere.c_str(), path.c_str()), 0);
       },
       "other\nsecond\n", "-"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = dir.path() + "/lines", elsewhere = dir.path() + "/claimed";
    ASSERT_TRUE(append_record_kept_open(path, "first\n", WriteFailureKind::sender_file));
    c.between(path, elsewhere);
    ASSERT_TRUE(append_record_kept_open(path, "second\n", WriteFailureKind::sender_file));
    EXPECT_EQ(read_file(path), c.under_name);
    EXPECT_EQ(file_exists(elsewhere) ? read_file(elsewhere) : "-", c.elsewhere);
  }
}

// One descriptor at most stays open, whatever the number of files.
TEST(Writer, OneFileKeptOpenAtATime) {
  TempDir dir;
  ASSERT_TRUE(append_record_kept_open(dir.path() + "/lines-0", "0\n", WriteFailureKind::sender_file));
  const int with_one_kept = open_descriptors();
  for (int i = 1; i < 20; ++i)
    ASSERT_TRUE(append_record_kept_open(dir.path() + "/lines-" + std::to_string(i % 5), std::to_string(i) + "\n",
                                        WriteFailureKind::sender_file));
  EXPECT_EQ(open_descriptors(), with_one_kept);
  EXPECT_EQ(read_file(dir.path() + "/lines-0"), "0\n5\n10\n15\n");
  EXPECT_EQ(read_file(dir.path() + "/lines-4"), "4\n9\n14\n19\n");
}

// A sender file whose last line a killed appender left without its line
// feed: the next record does not glue onto it; the torn piece is cut back
// to the last whole line, kept or not, before the record is written (also
// when the file is already kept open, as another process may have died).
TEST(Writer, ATornLastLineIsCutBeforeTheNextRecord) {
  const std::string long_tail(9000, 'x');  // more than one block back
  const struct {
    const char *why;
    std::string before;
    std::string left;
  } kCases[] = {
      {"whole lines: nothing cut", "a 1\nb 2\n", "a 1\nb 2\nnew\n"},
      {"a torn line after whole ones", "a 1\nb 2\nIMSI-00", "a 1\nb 2\nnew\n"},
      {"a torn line longer than a block", "a 1\n" + long_tail, "a 1\nnew\n"},
      {"only a torn line", long_tail, "new\n"},
      {"empty", "", "new\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = dir.path() + "/lines";
    write_file(path, c.before);
    ASSERT_TRUE(append_record_kept_open(path, "new\n", WriteFailureKind::sender_file));
    EXPECT_EQ(read_file(path), c.left);
    // Kept open now: a torn piece appended by someone else is cut too.
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "IMSI-1 k", 8), 8);
      ::close(fd);
    }
    ASSERT_TRUE(append_record_kept_open(path, "next\n", WriteFailureKind::sender_file));
    EXPECT_EQ(read_file(path), c.left + "next\n");
  }
}

}  // namespace
