// Where the test servers of one test process listen and write: a free port
// and a fresh directory, both taken for this process alone, so that server
// tests (and whole build trees) run side by side. Chosen on first use and
// kept until the process ends; every ServerProcess of the process shares
// them, so a restarted server finds the files of the one before it.
#pragma once

#include <string>

class TestServerPlace {
 public:
  // The place of this process, made on first call. Throws when no port or
  // directory can be had.
  static TestServerPlace &of_this_process();

  int port() const { return port_; }
  // The directory: the server's spool is var_dir()/json_data/, its sender
  // files var_dir()/tlm_sender-<seconds>.
  const std::string &var_dir() const { return var_dir_; }
  // var_dir(), after checking that it is still the directory this process
  // made (its marker is there, with this process's id in it). Throws
  // otherwise: the harness empties and removes nothing it did not make.
  const std::string &var_dir_to_empty() const;

  // The file that marks the directory as the harness's own.
  static constexpr const char *kMarker = ".made-by-cwmp-test-harness";

  TestServerPlace(const TestServerPlace &) = delete;
  TestServerPlace &operator=(const TestServerPlace &) = delete;

 private:
  TestServerPlace();
  // Removes the directory, if it is the one this process made.
  ~TestServerPlace();

  int port_ = 0;
  int port_claim_ = -1;  // socket holding the port's claim, see claim_port()
  std::string var_dir_;
};
