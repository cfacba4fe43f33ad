#include "test_server_place.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Ports the harness gives out: below the kernel's ephemeral range (32768 up
// by default), where client connections take their local ports; below
// 20000-32000, where the end-to-end Zabbix test picks its ports; and below
// the fixed test ports of older build trees (18601 and the like).
constexpr int kFirstPort = 10000;
constexpr int kLastPort = 18499;

// Claims `port` among the harness's processes with an abstract Unix socket
// named after it: bind() fails while another process holds it, and the
// kernel drops it when this process ends, however it ends. Returns the
// socket, or -1 when another process holds the port.
int claim_port(int port) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "cwmp-test-port-" + std::to_string(port);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether nothing else is bound to `port`: a bind without SO_REUSEADDR or
// SO_REUSEPORT fails on any listener, connection or TIME_WAIT there.
bool port_is_free(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool free = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

std::string marker_text() { return "pid " + std::to_string(getpid()) + "\n"; }

}  // namespace

TestServerPlace &TestServerPlace::of_this_process() {
  // Destroyed at exit, which removes the directory.
  static TestServerPlace place;
  return place;
}

TestServerPlace::TestServerPlace() {
  std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> in_range(kFirstPort, kLastPort);
  for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
    int candidate = in_range(pick);
    int claim = claim_port(candidate);
    if (claim < 0) continue;
    if (!port_is_free(candidate)) {
      close(claim);
      continue;
    }
    port_ = candidate;
    port_claim_ = claim;
  }
  if (port_ == 0) throw std::runtime_error("no free test port between " + std::to_string(kFirstPort) + " and " +
                             std::to_string(kLastPort) + " after 200 tries");

  char pattern[] = "/tmp/cwmp-test-var-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    throw std::runtime_error(std::string("mkdtemp /tmp/cwmp-test-var-XXXXXX: ") + std::strerror(errno));
  var_dir_ = pattern;
  std::ofstream marker(var_dir_ + "/" + kMarker);
  marker << marker_text();
  if (!marker.flush()) throw std::runtime_error("cannot write the marker in " + var_dir_);
}

const std::string &TestServerPlace::var_dir_to_empty() const {
  std::ifstream marker(var_dir_ + "/" + kMarker);
  std::ostringstream text;
  text << marker.rdbuf();
  if (!marker || text.str() != marker_text())
    throw std::runtime_error("refusing to empty " + var_dir_ + ": it is not the directory this test process made");
  return var_dir_;
}

TestServerPlace::~TestServerPlace() {
  if (port_claim_ >= 0) close(port_claim_);
  try {
    std::error_code ignored;
    fs::remove_all(var_dir_to_empty(), ignored);
  } catch (const std::exception &refused) {
    std::fprintf(stderr, "%s\n", refused.what());
  }
}
