#include "system/signal_interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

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
