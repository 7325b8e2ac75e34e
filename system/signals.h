#pragma once

#include <termios.h>

#include <string_view>

// The only state shared with signal handlers: flags and a wake-up pipe.
// Handlers record; ordinary code acts.
class SignalGuard {
 public:
  // Installs handlers for SIGINT (Ctrl+Break), SIGTSTP, SIGCONT, SIGWINCH
  // and every signal whose default action would end the program with the
  // terminal raw (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the
  // real-time ones, those the C library keeps for itself among them, and the
  // like), unblocks them (a parent may have left SIGHUP blocked), and puts
  // back the previous handlers when destroyed.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // For the program's own end, which exits right after: the handlers of
  // the signals that end the program by default are left in place instead
  // of put back one call each (the requests and what the parent left
  // ignored still go back), and one that runs once the guard is gone puts
  // back what was there before for its signal and raises it again, so the
  // signal takes the course it would have taken.
  void KeepHandlersToExit() { keep_handlers_ = true; }

 private:
  bool keep_handlers_ = false;
};

bool BreakPending();
// The terminating signal received (SIGTERM, SIGHUP, SIGUSR1...), or 0.
int TerminationSignal();
// True once for each Ctrl+Z (SIGTSTP) since the last call.
bool TakeSuspendRequest();
// True once after the window changed size.
bool TakeResizeRequest();
// True once after the program was continued (SIGCONT), by its own shell or
// after a stop it never saw (SIGSTOP).
bool TakeContinueRequest();
// The terminal hung up: ends the run as SIGHUP would, whatever the signal
// mask says.
void RecordHangUp();
// Stops the process as SIGTSTP would by default; returns when it is continued.
void StopUntilContinued();
// Stops the process as a background job that touches the terminal is
// stopped (SIGTTOU); returns when it is continued, at once where the
// process group is orphaned.
void StopAsBackgroundJob();
// The last word for the program's own faults (SIGSEGV, SIGABRT from
// std::terminate, and the same signals sent by another process), which end
// it with nothing else in order: the terminal's modes found at the start go
// back and these bytes (attributes and cursor as the terminal's own) go out,
// then the signal takes its default course. The bytes go out on a
// descriptor of the terminal's own that never blocks, and what does not fit
// is given up: a terminal nobody reads must not hold the end. Copied into
// fixed storage, so
// the handler needs nothing else; modes or bytes cleared once given back in
// order. Where a handler is already in place (a sanitizer's), it is left.
void SetLastResortModes(int fd, const termios& modes);
void ClearLastResortModes();
void SetLastResortBytes(int fd, std::string_view bytes);
// Stops the process as SIGTSTP would by default where the terminal is not
// being read (a wait for another program's lock): the modes found at the
// start and the last resort's bytes go out first, the program's modes come
// back in the foreground; the terminal redraws on the continue recorded.
void StopWithTerminalGivenBack();
// Ends the process by the signal at its default action, the C library's
// own real-time signals (32, 33) included, which raise() refuses.
void EndBySignal(int signal_number);
// Readable whenever a handled signal has arrived; for poll().
int SignalWakeFd();
// Empties the wake-up pipe once poll has found it readable.
void DrainSignalWakeFd();
