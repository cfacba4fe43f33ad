// The working directory of one shipper test: a fresh directory with a spool
// and the fake zabbix_sender first on PATH.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

// Makes ROOT (under $TMPDIR, else /tmp, named after `name`) with ROOT/spool,
// ROOT/bin/zabbix_sender linked to the fake, and the `extra` directories
// (paths below ROOT, parents first); puts ROOT/bin in front of PATH.
// Returns ROOT, or empty after a test failure.
inline std::string make_fake_sender_root(const std::string &name,
                                         std::initializer_list<const char *> extra = {}) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp " << pattern;
    return "";
  }
  const std::string root = pattern;
  std::initializer_list<const char *> base = {"/spool", "/bin"};
  for (auto dirs : {base, extra})
    for (const char *dir : dirs)
      if (mkdir((root + dir).c_str(), 0755) != 0) {
        ADD_FAILURE() << "mkdir " << root << dir;
        return "";
      }
  if (symlink(FAKE_ZABBIX_SENDER, (root + "/bin/zabbix_sender").c_str()) != 0) {
    ADD_FAILURE() << "symlink " << root << "/bin/zabbix_sender";
    return "";
  }
  setenv("PATH", (root + "/bin:" + std::getenv("PATH")).c_str(), 1);
  return root;
}
