/*
 * Sorts the command line into values, bare flags and the first stray argument, then lets the tool
 * ask for options by name. Each lookup marks its name as used, and finish() rejects what is left
 * unmarked, so it must be called after the last lookup. Errors end the process through die_usage.
 */
#include "common/cli_args.h"

#include <cstdio>
#include <cstdlib>

void die_usage(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

CliArgs::CliArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "--" is too short to name an option and counts as stray.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (stray_.empty()) stray_ = arg;
      continue;
    }
    std::string name = arg.substr(2);
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      // A repeated option overwrites the earlier value.
      values_[name.substr(0, eq)] = name.substr(eq + 1);
    } else if (i + 1 < argc && std::string(argv[i + 1]).compare(0, 2, "--") != 0) {
      // Only a leading "--" stops a word from being a value, so "--name -5" gives -5. The
      // increment keeps that word from being parsed again.
      values_[name] = argv[++i];
    } else {
      flags_.insert(name);
    }
  }
}

bool CliArgs::flag(const std::string& name) {
  used_.insert(name);
  // Catches "--flag word", where the parser took the word as a value.
  if (values_.count(name)) die_usage("--" + name + " takes no value");
  return flags_.count(name) != 0;
}

std::string CliArgs::text(const std::string& name, const std::string& fallback) {
  used_.insert(name);
  if (flags_.count(name)) die_usage("--" + name + " needs a value");
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

int64_t CliArgs::number(const std::string& name, int64_t fallback) {
  std::string value = text(name, "");
  // "--name=" also lands here and gives the fallback.
  if (value.empty()) return fallback;
  char* end = nullptr;
  long long parsed = std::strtoll(value.c_str(), &end, 10);
  // Parsing stops at the first character that does not fit, so "12x" is refused.
  if (*end != '\0') die_usage("--" + name + ": not a whole number: " + value);
  return parsed;
}

double CliArgs::real(const std::string& name, double fallback) {
  std::string value = text(name, "");
  if (value.empty()) return fallback;
  char* end = nullptr;
  double parsed = std::strtod(value.c_str(), &end);
  if (*end != '\0') die_usage("--" + name + ": not a number: " + value);
  return parsed;
}

void CliArgs::finish(const char* usage) {
  std::string unknown;
  for (const auto& kv : values_)
    if (!used_.count(kv.first)) unknown += " --" + kv.first;
  for (const auto& f : flags_)
    if (!used_.count(f)) unknown += " --" + f;
  if (!unknown.empty()) die_usage("unknown option(s):" + unknown + "\n" + usage);
  if (!stray_.empty()) die_usage("unexpected argument: " + stray_ + "\n" + usage);
}
