/*
 * Runs a program in a forked child with its output on two pipes, and gathers what it wrote and how
 * it ended. The constructor makes the pipes, forks and execs; from then on the parent polls,
 * emptying the pipes into out_ and err_ and asking for the status without blocking, until the
 * child ends or deadline_ passes. Once status_ is set the child is reaped and its pid may belong
 * to another process, so signals are sent only while it is empty.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {
// The parent's end does not block and is not inherited.
void MakePipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
}

// Stops at end of file or at the first error; an empty non-blocking pipe gives EAGAIN, so this
// never waits for the writer.
void ReadAvailable(int fd, std::string& into) {
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, got);
}

// Between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeChild(const std::string& directory, int out_fd, int err_fd, int uid,
                              long file_size_limit, char** argv, char** envp) {
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0) _exit(126);
  dup2(null_fd, STDIN_FILENO);
  // The pipe ends are close-on-exec, but the copies dup2 makes are not, so these survive execve.
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  setsid();  // no controlling terminal
  // An ignored signal stays ignored across execve, and so does the blocked mask cleared below.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // The group changes first: once setuid has given up root, setgid would be refused.
  if (uid >= 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
  execve(argv[0], argv, envp);
  _exit(127);
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const ChildOptions& options)
    : deadline_(std::chrono::steady_clock::now() + options.deadline) {
  int out[2];
  int err[2];
  MakePipe(out);
  MakePipe(err);
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = options.environment;
  // Built before the fork, since allocating memory in the child is not safe there.
  std::vector<char*> argv = ArgumentPointers(arguments);
  std::vector<char*> envp = ArgumentPointers(environment);
  pid_ = fork();
  if (pid_ == 0) {
    BecomeChild(options.directory, out[1], err[1], options.uid, options.file_size_limit,
                argv.data(), envp.data());
  }
  // While the parent held a write end, the pipe could never reach end of file.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  close(out_fd_);
  close(err_fd_);
}

void ChildProcess::Drain() {
  ReadAvailable(out_fd_, out_);
  ReadAvailable(err_fd_, err_);
}

bool ChildProcess::Reap(int flags) {
  if (status_) return true;
  int status = 0;
  if (waitpid(pid_, &status, flags) != pid_) return false;
  status_ = status;
  return true;
}

void ChildProcess::Signal(int signal_number) {
  if (!status_ && pid_ > 0) kill(pid_, signal_number);
}

bool ChildProcess::Ended() {
  // Emptied before asking: a child blocked on a full pipe could not exit.
  Drain();
  return Reap(WNOHANG);
}

ChildResult ChildProcess::Wait() {
  ChildResult result;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() > deadline_) {
      result.timed_out = true;
      kill(pid_, SIGKILL);
      Reap(0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A child that exits between the last look and the kill still counts as timed out, and its
  // exit_status stays -1.
  if (!result.timed_out && WIFEXITED(*status_)) result.exit_status = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal_number = WTERMSIG(*status_);
  Drain();  // what it wrote last
  result.out = out_;
  result.err = err_;
  return result;
}

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  return ChildProcess(program, options).Wait();
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty entry means the current directory: with PATH "/bin::/opt", ls is tried as /bin/ls,
    // ./ls and /opt/ls.
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}
