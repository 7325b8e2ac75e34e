#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {
std::string TempFile() {
  char pattern[] = "/tmp/kestrova-child-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeChild(const std::string& directory, const char* out, const char* err,
                              int uid, char** argv, char** envp) {
  const int null_fd = open("/dev/null", O_RDONLY);
  const int out_fd = open(out, O_WRONLY | O_TRUNC);
  const int err_fd = open(err, O_WRONLY | O_TRUNC);
  if (null_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
  dup2(null_fd, STDIN_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  setsid();  // no controlling terminal
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (uid >= 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
  execve(argv[0], argv, envp);
  _exit(127);
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const ChildOptions& options)
    : deadline_(std::chrono::steady_clock::now() + options.deadline),
      out_path_(TempFile()),
      err_path_(TempFile()) {
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = options.environment;
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    BecomeChild(options.directory, out_path_.c_str(), err_path_.c_str(), options.uid, argv.data(),
                envp.data());
  }
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

bool ChildProcess::Reap(int flags) {
  if (status_) return true;
  int status = 0;
  if (waitpid(pid_, &status, flags) != pid_) return false;
  status_ = status;
  return true;
}

bool ChildProcess::Ended() {
  return Reap(WNOHANG);
}

ChildResult ChildProcess::Wait() {
  ChildResult result;
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() > deadline_) {
      result.timed_out = true;
      kill(pid_, SIGKILL);
      Reap(0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!result.timed_out && WIFEXITED(*status_)) result.exit_status = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal_number = WTERMSIG(*status_);
  result.out = ReadWholeFile(out_path_);
  result.err = ReadWholeFile(err_path_);
  return result;
}

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  return ChildProcess(program, options).Wait();
}
