#pragma once

// The only state shared with signal handlers: flags and a wake-up pipe.
// Handlers record; ordinary code acts.
class SignalGuard {
 public:
  // Installs handlers for SIGINT (Ctrl+Break), SIGTERM and SIGHUP, and puts
  // back the previous ones when destroyed.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

bool BreakPending();
void ClearBreak();
// The terminating signal received (SIGTERM or SIGHUP), or 0.
int TerminationSignal();
// Readable whenever a handled signal has arrived; for poll().
int SignalWakeFd();
// Empties the wake-up pipe after a wake.
void DrainSignalWakeFd();
