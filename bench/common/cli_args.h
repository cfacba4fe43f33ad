// Command-line options of the bench tools: "--name value", "--name=value"
// and bare "--flag". Every option a tool reads is looked up by name; the
// ones nobody asked for are reported by finish(), so a typo fails loudly
// instead of silently running the default.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CliArgs {
 public:
  CliArgs(int argc, char** argv);

  bool flag(const std::string& name);
  std::string text(const std::string& name, const std::string& fallback);
  // Exits with status 2 and a message when the value is not a number.
  int64_t number(const std::string& name, int64_t fallback);
  double real(const std::string& name, double fallback);
  bool has(const std::string& name) const { return values_.count(name) != 0; }

  // Exits with status 2, printing `usage`, if an option was not asked for
  // or a positional argument was given.
  void finish(const char* usage);

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
  std::set<std::string> used_;
  std::string stray_;
};

[[noreturn]] void die_usage(const std::string& message);
