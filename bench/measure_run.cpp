// Runs a program as its own child and writes what the kernel counted for the
// whole run: usage: measure_run FIGURES-FILE PROGRAM [ARGUMENT...]
//
// The file gets one line "start_ns peak_rss_kib cpu_ns": the monotonic clock
// just before the child was made, the largest peak resident set (VmHWM) of
// the child and of every process it starts, and the CPU time, user and
// system, of the child and the descendants it waited for. The exit status is
// the child's, a signal raised again as itself.
//
// The peaks are read from /proc at each process's exit, under ptrace, while
// its memory is still there: the peak that wait4 reports comes from the
// kernel's per-CPU counters, which may lag by a hundred KiB and more. A
// child forked from this small static program inherits almost nothing, so
// its peak before exec stays far below any program measured. Stops from job
// control are not kept (a stopped process goes on): the benchmark sends none.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
long long Nanoseconds(const timespec& t) {
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long Nanoseconds(const timeval& t) {
  return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL;
}

long PeakResidentKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  std::FILE* status = std::fopen(path, "r");
  if (status == nullptr) return 0;
  long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

[[noreturn]] void RunChild(char** argv) {
  ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  execvp(argv[0], argv);
  std::perror(argv[0]);
  _exit(127);
}

// Whatever is still running when the child ends is let go, not killed.
constexpr long kTraceOptions = PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEFORK |
                               PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;

// Follows the child and all it starts until the child has ended; returns its
// wait status and usage, and the largest peak seen.
int Follow(pid_t child, rusage& usage, long& peak_kib) {
  for (;;) {
    int status = 0;
    rusage own{};
    const pid_t pid = wait4(-1, &status, __WALL, &own);
    if (pid < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) {
      if (pid != child) continue;
      usage = own;
      // Where ptrace is not allowed (a container's policy) no exit was seen:
      // wait4's own peak is the best there is.
      if (peak_kib == 0) peak_kib = own.ru_maxrss;
      return status;
    }
    const int event = status >> 16;
    int deliver = 0;
    if (event == PTRACE_EVENT_EXIT) {
      const long kib = PeakResidentKiB(pid);
      if (kib > peak_kib) peak_kib = kib;
    } else if (event == 0 && WSTOPSIG(status) == SIGTRAP && pid == child) {
      // The stop after the first exec: from here on every process is followed.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, kTraceOptions);
    } else if (event == 0 && WSTOPSIG(status) != SIGSTOP) {
      deliver = WSTOPSIG(status);  // a signal for the process: pass it on
    }
    ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: measure_run FIGURES-FILE PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) RunChild(argv + 2);
  rusage usage{};
  long peak_kib = 0;
  const int status = Follow(child, usage, peak_kib);
  if (status < 0) return 126;
  if (std::FILE* figures = std::fopen(argv[1], "w")) {
    std::fprintf(figures, "%lld %ld %lld\n", Nanoseconds(start), peak_kib,
                 Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime));
    std::fclose(figures);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
