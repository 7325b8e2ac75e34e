#include "system/signal_interrupts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "system/signals.h"

namespace {
// The handlers record what the real interrupts then answer.
TEST(SignalInterruptsTest, RealSignalsReachTheConsolesQuestions) {
  SignalGuard signals;
  SignalInterrupts interrupts;
  EXPECT_FALSE(interrupts.BreakPending());
  std::raise(SIGINT);
  EXPECT_TRUE(interrupts.BreakPending());
  std::raise(SIGTERM);
  EXPECT_EQ(interrupts.TerminationSignal(), SIGTERM);
}
}  // namespace

namespace {
extern "C" void SomeoneElsesHandler(int /*signal_number*/) {}

using Handler = void (*)(int);

Handler HandlerOf(int signal_number) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

bool Blocked(int signal_number) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// What the guard makes of the dispositions and the mask a parent left, and
// that all of it comes back when the guard goes.
TEST(SignalGuardTest, TakesWhatItShouldAndPutsEverythingBack) {
  struct Case {
    const char* what;
    int signal_number;
    Handler before;
    bool blocked_before;
    bool ours;          // our handler while the guard stands
    bool blocked_then;  // blocked while the guard stands
  };
  const Case cases[] = {
      {"left ignored stays ignored", SIGUSR1, SIG_IGN, false, false, false},
      {"ignored SIGTERM is ours all the same", SIGTERM, SIG_IGN, false, true, false},
      {"ignored SIGHUP is ours all the same", SIGHUP, SIG_IGN, false, true, false},
      {"a default ending is ours", SIGUSR2, SIG_DFL, false, true, false},
      {"a real-time one too", SIGRTMIN + 3, SIG_DFL, false, true, false},
      {"blocked by the parent, ours and let through", SIGALRM, SIG_DFL, true, true, false},
      {"ignored and blocked stays both", SIGPROF, SIG_IGN, true, false, true},
      {"one it does not guard stays blocked", SIGCHLD, SIG_DFL, true, false, true},
      {"another handler over a fault stays", SIGTRAP, SomeoneElsesHandler, false, false, false},
  };
  for (const Case& c : cases) {
    std::signal(c.signal_number, c.before);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, c.signal_number);
    sigprocmask(c.blocked_before ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
    {
      SignalGuard signals;
      const Handler then = HandlerOf(c.signal_number);
      EXPECT_EQ(then != c.before, c.ours) << c.what;
      EXPECT_EQ(Blocked(c.signal_number), c.blocked_then) << c.what;
    }
    EXPECT_EQ(HandlerOf(c.signal_number), c.before) << c.what << ": put back";
    std::signal(c.signal_number, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
  }
}
}  // namespace

namespace {
// What became of a child that let its guard go with the handlers in place
// and then got the signal: killed by it, stopped by it, or exited (0).
struct Course {
  bool killed = false;
  bool stopped = false;
  int signal_number = 0;
};

Course CourseAfterKeptGuard(int signal_number, Handler before) {
  const pid_t child = fork();
  if (child == 0) {
    // A group of its own, whose parent is outside it: not orphaned, so a
    // stop signal stops it wherever the tests run.
    setpgid(0, 0);
    std::signal(signal_number, before);
    {
      SignalGuard signals;
      signals.KeepHandlersToExit();
    }
    kill(getpid(), signal_number);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  Course course;
  if (WIFSTOPPED(status)) {
    course.stopped = true;
    course.signal_number = WSTOPSIG(status);
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
  }
  if (WIFSIGNALED(status)) {
    course.killed = true;
    course.signal_number = WTERMSIG(status);
  }
  return course;
}

// Left in place to the exit, the handlers give each signal the course it
// would have had with the dispositions put back.
TEST(SignalGuardTest, HandlersKeptToExitGiveEachSignalItsOwnCourse) {
  struct Case {
    const char* what;
    int signal_number;
    Handler before;
    bool killed;
    bool stopped;
  };
  const Case cases[] = {
      {"SIGTERM ends it", SIGTERM, SIG_DFL, true, false},
      {"SIGHUP ends it", SIGHUP, SIG_DFL, true, false},
      {"Ctrl+C ends it", SIGINT, SIG_DFL, true, false},
      {"a real-time one ends it", SIGRTMIN + 5, SIG_DFL, true, false},
      {"SIGTERM the parent left ignored stays ignored", SIGTERM, SIG_IGN, false, false},
      {"Ctrl+C the parent left ignored stays ignored", SIGINT, SIG_IGN, false, false},
      {"Ctrl+Z stops it", SIGTSTP, SIG_DFL, false, true},
      {"a resize does nothing", SIGWINCH, SIG_DFL, false, false},
      {"SIGCONT does nothing", SIGCONT, SIG_DFL, false, false},
  };
  for (const Case& c : cases) {
    const Course course = CourseAfterKeptGuard(c.signal_number, c.before);
    EXPECT_EQ(course.killed, c.killed) << c.what;
    EXPECT_EQ(course.stopped, c.stopped) << c.what;
    if (c.killed || c.stopped) {
      EXPECT_EQ(course.signal_number, c.signal_number) << c.what;
    }
  }
}

// A guard after one that kept its handlers puts back what came before both.
TEST(SignalGuardTest, AGuardAfterAKeptOnePutsBackWhatCameFirst) {
  std::signal(SIGUSR2, SIG_DFL);
  {
    SignalGuard first;
    first.KeepHandlersToExit();
  }
  EXPECT_NE(HandlerOf(SIGUSR2), SIG_DFL) << "kept";
  { SignalGuard second; }
  EXPECT_EQ(HandlerOf(SIGUSR2), SIG_DFL);
}

// Whether the process's one thread sleeps in the kernel.
bool Sleeping(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return false;
  char state = 0;
  const bool read = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
  std::fclose(stat);
  return read && state == 'S';
}

// Once the guard is gone, a signal whose course is to do nothing does
// nothing, not even cut short a write that waits for room: the program's
// last message to a stalled terminal or a full pipe still goes out whole.
TEST(SignalGuardTest, AfterAKeptGuardASignalThatDoesNothingLeavesAWaitingWriteAlone) {
  struct Case {
    const char* what;
    int signal_number;
    Handler before;
  };
  const Case cases[] = {
      {"a resize", SIGWINCH, SIG_DFL},
      {"SIGCONT", SIGCONT, SIG_DFL},
      {"SIGTERM the parent left ignored", SIGTERM, SIG_IGN},
  };
  for (const Case& c : cases) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      std::signal(c.signal_number, c.before);
      {
        SignalGuard signals;
        signals.KeepHandlersToExit();
      }
      // Full, then one more write that has to wait for the reader.
      fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
      const std::string chunk(4096, 'x');
      while (write(pipe_ends[1], chunk.data(), chunk.size()) > 0) {
      }
      fcntl(pipe_ends[1], F_SETFL, 0);
      const std::string last = "the last message";
      _exit(write(pipe_ends[1], last.data(), last.size()) == static_cast<ssize_t>(last.size()) ? 0
                                                                                               : 1);
    }
    close(pipe_ends[1]);
    // Once the child waits in its write, the signal, then room. A handler
    // would have woken the child before kill() returns; one that does
    // nothing leaves it waiting.
    for (int tries = 0; tries < 5000 && !Sleeping(child); ++tries) usleep(1000);
    kill(child, c.signal_number);
    EXPECT_TRUE(Sleeping(child)) << c.what << ": woken by the signal";
    char buffer[65536];
    while (read(pipe_ends[0], buffer, sizeof buffer) > 0) {
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
  }
}
}  // namespace

namespace {
// The handler the kernel has for a signal, asked by the system call: the C
// library answers nothing for the signals it keeps for itself.
void* KernelHandlerOf(int signal_number) {
  struct {
    void* handler;
    unsigned char rest[56];
  } action{};
  if (syscall(SYS_rt_sigaction, signal_number, nullptr, &action, sizeof(std::uint64_t)) != 0) {
    return nullptr;
  }
  return action.handler;
}

void SetKernelHandler(int signal_number, void (*handler)(int)) {
  struct {
    void (*handler)(int);
    unsigned char rest[56];
  } action{handler, {}};
  syscall(SYS_rt_sigaction, signal_number, &action, nullptr, sizeof(std::uint64_t));
}

// Signals 32 and 33, below the C library's SIGRTMIN, are ours while the
// guard stands, and at their default again when it goes; a signal 32 then
// sets the flag like any other ending.
TEST(SignalGuardTest, TheLibrarysOwnRealTimeSignalsAreTakenAndPutBack) {
  if (SIGRTMIN <= 32) GTEST_SKIP() << "the C library keeps no real-time signals here";
  // At their default as a shell leaves them, whatever this test's parent
  // left: one that ignores them hands the ignoring down.
  for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
    SetKernelHandler(signal_number, SIG_DFL);
    ASSERT_EQ(KernelHandlerOf(signal_number), reinterpret_cast<void*>(SIG_DFL)) << signal_number;
  }
  {
    SignalGuard signals;
    for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
      EXPECT_EQ(KernelHandlerOf(signal_number), KernelHandlerOf(SIGINT)) << signal_number;
    }
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), 32);
    EXPECT_EQ(TerminationSignal(), 32);
  }
  for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
    EXPECT_EQ(KernelHandlerOf(signal_number), reinterpret_cast<void*>(SIG_DFL)) << signal_number;
  }
}
}  // namespace
