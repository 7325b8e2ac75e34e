#pragma once

// A program the test starts and leaves running (an X server, a terminal
// emulator): its own session, every signal at its default action, the whole
// environment given, standard output to a pipe the test may read (the X
// server announces its display there), standard error to a file. It ends
// with the test process, however that ends.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"  // FindProgram, for what the tests start

class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const std::string& error_file);
  ~BackgroundProcess();  // ends it (SIGTERM, then SIGKILL) if it still runs
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // One line of standard output, without its newline, or nothing when none
  // came in time (or the program ended first).
  std::optional<std::string> ReadLine(std::chrono::milliseconds deadline);
  // The status as waitpid gives it, or nothing if it did not end in time.
  std::optional<int> WaitForExit(std::chrono::milliseconds deadline);
  void Stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int out_fd_ = -1;
  std::string pending_;
};
