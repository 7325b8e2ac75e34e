#pragma once

// The only state shared with signal handlers: flags and a wake-up pipe.
// Handlers record; ordinary code acts.
class SignalGuard {
 public:
  // Installs handlers for SIGINT (Ctrl+Break), SIGTERM, SIGHUP, SIGQUIT,
  // SIGTSTP, SIGCONT and SIGWINCH, and puts back the previous ones when
  // destroyed.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

bool BreakPending();
void ClearBreak();
// The terminating signal received (SIGTERM, SIGHUP or SIGQUIT), or 0.
int TerminationSignal();
// True once for each Ctrl+Z (SIGTSTP) since the last call.
bool TakeSuspendRequest();
// True once after the window changed size or the program was continued.
bool TakeRedrawRequest();
// Stops the process as SIGTSTP would by default; returns when it is continued.
void StopUntilContinued();
// Readable whenever a handled signal has arrived; for poll().
int SignalWakeFd();
// Empties the wake-up pipe after a wake.
void DrainSignalWakeFd();
