// The harness's own promises: each test process has a port and a directory
// of its own, the server it starts uses them, and the harness empties or
// removes no directory it did not make.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "raw_http.h"
#include "server_process.h"
#include "test_server_place.h"

namespace fs = std::filesystem;

namespace {

TEST(Harness, ServerListensOnThePortAndWritesUnderTheDirectoryOfThisProcess) {
  ServerProcess server;
  EXPECT_NE(test_server_port(), CWMP_BUILD_TEST_PORT) << "not the build's fixed port";
  EXPECT_EQ(test_var_dir().rfind("/tmp/cwmp-test-var-", 0), 0u) << test_var_dir();
  EXPECT_TRUE(port_accepts(test_server_port()));
  EXPECT_TRUE(fs::is_directory(test_spool_dir()));
}

TEST(Harness, RefusesToEmptyADirectoryWhoseMarkerIsNotItsOwn) {
  const std::string marker = test_var_dir() + "/" + TestServerPlace::kMarker;
  const std::string keep = test_var_dir() + "/not-to-be-removed";
  std::ofstream(keep) << "x";
  std::string original;
  {
    std::ifstream in(marker);
    std::getline(in, original);
  }
  std::ofstream(marker, std::ios::trunc) << "pid 1\n";
  EXPECT_THROW(ServerProcess server, std::runtime_error);
  EXPECT_TRUE(fs::exists(keep)) << "nothing removed";
  std::ofstream(marker, std::ios::trunc) << original << "\n";
  ServerProcess server;
  EXPECT_FALSE(fs::exists(keep)) << "its own directory is emptied";
}

}  // namespace
