#include "system/held_signals.h"

namespace {
// SIGINT is Ctrl+C, the break; the others end the program.
constexpr int kEndings[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

bool AtItsDefault(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

// The held signal that has come, or 0.
bool Came(const sigset_t& held, int signal_number) {
  sigset_t pending;
  return sigismember(&held, signal_number) == 1 && sigpending(&pending) == 0 &&
         sigismember(&pending, signal_number) == 1;
}
}  // namespace

HeldEndingSignals::HeldEndingSignals() {
  sigemptyset(&held_);
  sigprocmask(SIG_SETMASK, nullptr, &previous_);
  for (const int signal_number : kEndings) {
    if (AtItsDefault(signal_number) && sigismember(&previous_, signal_number) == 0) {
      sigaddset(&held_, signal_number);
    }
  }
  sigprocmask(SIG_BLOCK, &held_, nullptr);
}

HeldEndingSignals::~HeldEndingSignals() {
  if (committed_) {
    // Taken without acting on them: the run that changed the record has
    // reported so, and ends as it reported.
    const timespec now{};
    while (sigtimedwait(&held_, nullptr, &now) > 0) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool HeldEndingSignals::BreakPending() {
  return !committed_ && Came(held_, SIGINT);
}

int HeldEndingSignals::TerminationSignal() {
  if (committed_) return 0;
  for (const int signal_number : kEndings) {
    if (signal_number != SIGINT && Came(held_, signal_number)) return signal_number;
  }
  return 0;
}
