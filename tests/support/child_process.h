#pragma once

// A program run as a script runs it: no terminal, standard input from
// /dev/null, standard output and error to pipes, every signal at its default
// action (a test harness may have left SIGPIPE or SIGXFSZ ignored).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildOptions {
  std::vector<std::string> arguments;  // after the program's name
  std::string directory = ".";
  // The whole environment: by default no TERM and no locale.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  int uid = -1;               // when set (and running as root), the program runs as this user
  long file_size_limit = -1;  // RLIMIT_FSIZE, when set; SIGXFSZ stays at its default
  std::chrono::milliseconds deadline = std::chrono::seconds(20);
};

struct ChildResult {
  int exit_status = -1;  // -1 unless it exited
  int signal_number = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const ChildOptions& options);
  ~ChildProcess();  // kills it if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True once it has ended; never waits.
  bool Ended();
  // Sends it the signal, as another process would.
  void Signal(int signal_number);
  ChildResult Wait();

 private:
  bool Reap(int flags);
  void Drain();

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point deadline_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

ChildResult RunChild(const std::string& program, const ChildOptions& options);

// The program's path when it is on PATH (or given as a path), empty otherwise.
std::string FindProgram(const std::string& name);

// The null-terminated pointer array execve wants, into texts that outlive it.
std::vector<char*> ArgumentPointers(std::vector<std::string>& texts);
