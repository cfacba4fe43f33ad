// Claiming sender files: a claim never replaces an earlier one, and claimed
// files are shipped in the order their lines were written.
#include "claim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace shipper {
namespace {

TEST(Claim, ClaimedFilesGoInTheOrderTheirLinesWereWritten) {
  std::vector<std::string> names = {"tlm_sender-1000000010.2", "tlm_sender-999999999", "tlm_sender-1000000010",
                                    "tlm_sender-1000000010.10", "tlm_sender-1000000009"};
  std::sort(names.begin(), names.end(), claimed_name_less);
  EXPECT_EQ(names, (std::vector<std::string>{"tlm_sender-999999999", "tlm_sender-1000000009",
                                             "tlm_sender-1000000010", "tlm_sender-1000000010.2",
                                             "tlm_sender-1000000010.10"}));
  const struct {
    const char* why;
    std::string name, base;
  } kCases[] = {
      {"no claim number", "tlm_sender-100", "tlm_sender-100"},
      {"a claim number", "tlm_sender-100.3", "tlm_sender-100"},
      {"a dot in the prefix is not a claim number", "tlm.sender-100", "tlm.sender-100"},
      {"both", "tlm.sender-100.1", "tlm.sender-100"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(claimed_base_name(c.name), c.base);
  }
}

TEST(Claim, AClaimNeverReplacesAnEarlierOne) {
  char pattern[] = "/tmp/claim-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern, spool = root + "/spool", claimed = root + "/claimed";
  ASSERT_EQ(mkdir(spool.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(claimed.c_str(), 0755), 0);
  std::string error;
  for (const char* expected : {"/tlm_sender-5", "/tlm_sender-5.1", "/tlm_sender-5.2"}) {
    std::ofstream(spool + "/tlm_sender-5") << expected << "\n";
    EXPECT_EQ(claim_file(spool, "tlm_sender-5", claimed, error), claimed + expected) << error;
    std::ifstream in(claimed + expected);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, expected);  // each claim kept its own lines
  }
  EXPECT_EQ(claim_file(spool, "tlm_sender-5", claimed, error), "");  // gone: nothing to claim
  EXPECT_EQ(error, "");
  // A claim directory that is not there: the file stays, with a reason.
  std::ofstream(spool + "/tlm_sender-6") << "x\n";
  EXPECT_EQ(claim_file(spool, "tlm_sender-6", root + "/missing", error), "");
  EXPECT_NE(error.find("cannot claim"), std::string::npos) << error;
  EXPECT_EQ(access((spool + "/tlm_sender-6").c_str(), F_OK), 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(Claim, AClaimWaitsOutAnAppendUnderWay) {
  char pattern[] = "/tmp/claim-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern, spool = root + "/spool", claimed = root + "/claimed";
  ASSERT_EQ(mkdir(spool.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(claimed.c_str(), 0755), 0);
  // A collector's append that holds the file's lock and is stalled before
  // its write (it checked the name before the claim renamed the file).
  const std::string path = spool + "/tlm_sender-7";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::thread stalled([fd] {
    usleep(300 * 1000);
    const char line[] = "late\n";
    EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    close(fd);  // releases the lock
  });
  std::string error;
  const std::string claim = claim_file(spool, "tlm_sender-7", claimed, error);
  // Once the claim is back, the stalled append is in the claimed file.
  std::ifstream in(claim);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "late");
  stalled.join();
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace shipper
