/*
 * Starts a program in a session of its own, reads its standard output line by line through a pipe
 * and ends it when the object goes. Its standard error goes to a file. Both waits take a deadline,
 * and the exit status, once collected, is kept in status_, which Stop consults before it sends a
 * signal.
 */
#include "tests/x11/background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"

namespace {
using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  // Never negative, because poll takes a negative timeout as no limit at all.
  return static_cast<int>(std::max<long>(0, left.count()));
}
}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment,
                                     const std::string& error_file) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = environment;
  // Built before the fork: allocating in the child could hang if another thread held the
  // allocator's lock.
  std::vector<char*> argument_pointers = ArgumentPointers(arguments);
  std::vector<char*> variable_pointers = ArgumentPointers(variables);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Between fork and exec: only calls that are safe there.
    const int null_fd = open("/dev/null", O_RDONLY);
    const int err_fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || err_fd < 0) _exit(126);
    dup2(null_fd, STDIN_FILENO);
    // The copy made by dup2 loses close-on-exec, so standard output survives the exec while the
    // pipe's original ends close.
    dup2(out[1], STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    setsid();
    // A test killed at its timeout leaves no X server or window behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Ignored signals and the blocked mask outlive an exec, so both are reset; otherwise the
    // program might not react to the SIGTERM that Stop sends.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argument_pointers[0], argument_pointers.data(), variable_pointers.data());
    _exit(127);
  }
  // With the parent's write end left open, ReadLine would never see the end of the output.
  close(out[1]);
  out_fd_ = out[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
  if (out_fd_ >= 0) close(out_fd_);
}

std::optional<std::string> BackgroundProcess::ReadLine(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      // What follows the newline stays for the next call: from "ab\ncd" this returns "ab" and
      // keeps "cd".
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd fd{out_fd_, POLLIN, 0};
    if (poll(&fd, 1, MillisecondsUntil(end)) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t got = read(out_fd_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Returns the raw wait status, to be read with WIFEXITED and its kin, not the exit code. The child
// is tried before the clock, so even a zero deadline notices one that has already ended.
std::optional<int> BackgroundProcess::WaitForExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    } else if (Clock::now() >= end) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return status_;
}

void BackgroundProcess::Stop() {
  // A collected child's pid may be reused by another process, and kill with 0 or -1 would reach a
  // whole group or more.
  if (pid_ <= 0 || status_) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(std::chrono::seconds(2))) {
    kill(pid_, SIGKILL);
    WaitForExit(std::chrono::seconds(5));
  }
}
