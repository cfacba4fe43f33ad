#include "test_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_environment {

int port(int built) {
  const char *text = std::getenv("CWMP_TEST_PORT");
  if (text == nullptr) return built;
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
    std::fprintf(stderr, "CWMP_TEST_PORT=\"%s\" is not a port number\n", text);
    std::exit(2);
  }
  return static_cast<int>(value);
}

const char *path(const char *built, const char *leaf) {
  const char *dir = std::getenv("CWMP_TEST_VAR_DIR");
  if (dir == nullptr || *dir == '\0') return built;
  // Read by every thread for the whole run: never freed.
  auto *text = new std::string(dir);
  *text += leaf;
  return text->c_str();
}

}  // namespace test_environment
