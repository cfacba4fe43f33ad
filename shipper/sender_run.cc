#include "sender_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "write_all.h"

namespace shipper {
namespace {

[[noreturn]] void exec_program(char** args, int exec_error) {
  execvp(args[0], args);
  const int error = errno;
  (void)!write(exec_error, &error, sizeof error);
  _exit(127);
}

// Between fork and exec: only calls that are safe there.
//
// zabbix_sender does its sending in a process it forks itself, which a
// death signal of ours does not reach. So where the system allows it, it
// runs as the first process of a PID namespace of its own: when that one
// dies, the kernel kills every process of the namespace. The chain: the
// shipper dies, this child gets SIGKILL, zabbix_sender gets SIGKILL, its
// helper goes with the namespace.
[[noreturn]] void become_child(char** args, pid_t parent, int input, int output, int exec_error) {
  // Dies with the thread that started it; if that happened already, now.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Out of the shipper's process group: a Ctrl-C or a signal to the group
  // stops the shipper, which lets the send under way finish.
  setpgid(0, 0);
  signal(SIGPIPE, SIG_DFL);
  dup2(input, 0);
  dup2(output, 1);
  dup2(output, 2);
  if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) exec_program(args, exec_error);
  // The sender's death signal only holds if this process is still alive
  // when the sender sets it, and getppid() cannot tell from inside the new
  // namespace. So the sender writes a byte here once it is set: this
  // process is the only reader, and if it is gone the write fails (SIGPIPE)
  // and the sender dies too.
  int ready[2];
  if (pipe(ready) != 0) _exit(127);
  const pid_t sender = fork();
  if (sender == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    const char set = 1;
    if (write(ready[1], &set, 1) != 1) _exit(127);
    close(ready[1]);
    exec_program(args, exec_error);
  }
  close(ready[1]);
  char set = 0;
  while (sender > 0 && read(ready[0], &set, 1) < 0 && errno == EINTR) {
  }
  // Every pipe end is the sender's alone now: its input must see its end
  // when the shipper closes it, and the shipper the end of its output.
  close_range(0, ~0U, 0);
  if (sender < 0) _exit(127);
  int status = 0;
  while (waitpid(sender, &status, 0) < 0) {
    if (errno != EINTR) _exit(127);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  kill(getpid(), WTERMSIG(status));
  _exit(127);
}

void close_pair(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

// zabbix_sender 6.0 says "Unable to receive from [host]:port [...]", 7.0
// "unable to receive from [host]:port: read timeout" (and "Unable to
// connect" / "unable to connect" likewise) at -vv.
bool sent_without_answer(const std::string& output) {
  return output.find("Unable to receive from") != std::string::npos ||
         output.find("unable to receive from") != std::string::npos;
}

std::string sender_failure(const std::string& output) {
  auto at = output.rfind("Unable to ");
  const auto lower = output.rfind("unable to ");
  if (lower != std::string::npos && (at == std::string::npos || lower > at)) at = lower;
  if (at == std::string::npos) return "";
  const auto end = output.find('\n', at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input) {
  // A child that stops reading its input must not kill the shipper.
  signal(SIGPIPE, SIG_IGN);
  ProgramRun run;
  int in[2], out[2], exec_error[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    run.output = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.output = std::string("pipe: ") + std::strerror(errno);
    close_pair(in);
    return run;
  }
  if (pipe2(exec_error, O_CLOEXEC) != 0) {
    run.output = std::string("pipe: ") + std::strerror(errno);
    close_pair(in);
    close_pair(out);
    return run;
  }

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) become_child(args.data(), parent, in[0], out[1], exec_error[1]);
  close(in[0]);
  close(out[1]);
  close(exec_error[1]);
  if (pid < 0) {
    run.output = std::string("fork: ") + std::strerror(errno);
    close(in[1]);
    close(out[0]);
    close(exec_error[0]);
    return run;
  }

  // zabbix_sender reads all of one batch before it answers, and prints
  // little before that, so writing first and reading after cannot block.
  (void)write_all(in[1], input);
  close(in[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int start_error = 0;
  const bool not_started = read(exec_error[0], &start_error, sizeof start_error) == sizeof start_error;
  close(exec_error[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (not_started) {
    run.output = "cannot run " + argv[0] + ": " + std::strerror(start_error);
    return run;
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> sender_arguments(const ShipperOptions& options, int timeout_seconds,
                                          const std::string& input, bool verbose) {
  std::vector<std::string> argv = {options.sender};
  if (!options.sender_config.empty()) argv.insert(argv.end(), {"-c", options.sender_config});
  argv.insert(argv.end(), {"-z", options.zabbix_server, "-p", std::to_string(options.zabbix_port), "-t",
                           std::to_string(timeout_seconds)});
  if (verbose) argv.push_back("-vv");
  argv.insert(argv.end(), {"-T", "-i", input});
  return argv;
}

}  // namespace shipper
