/*
 * Turns SIGINT, SIGTERM and SIGHUP into flags and a byte in a pipe, which ordinary code polls.
 * OnSignal does the recording while a SignalGuard lives; the guard's destructor puts back the
 * earlier handlers and clears flags and pipe. The state is global, so guards must not overlap: a
 * second would overwrite the saved handlers.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {
volatile std::sig_atomic_t break_pending = 0;
volatile std::sig_atomic_t termination_signal = 0;
int wake_pipe[2] = {-1, -1};

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

extern "C" void OnSignal(int signal_number) {
  // The write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  if (signal_number == SIGINT) {
    break_pending = 1;
  } else {
    termination_signal = signal_number;
  }
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Non-blocking, a full pipe cannot stall the handler and an empty one ends the drain loop.
void MakeNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}
}  // namespace

SignalGuard::SignalGuard() {
  // Made once and kept for later guards.
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    MakeNonBlocking(wake_pipe[0]);
    MakeNonBlocking(wake_pipe[1]);
  }
  // A new guard starts with nothing recorded.
  break_pending = 0;
  termination_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait must come back so the flag is seen.
  action.sa_flags = 0;
  for (int i = 0; i < 3; ++i) sigaction(kHandled[i], &action, &previous[i]);
}

SignalGuard::~SignalGuard() {
  for (int i = 0; i < 3; ++i) sigaction(kHandled[i], &previous[i], nullptr);
  break_pending = 0;
  termination_signal = 0;
  DrainSignalWakeFd();
}

bool BreakPending() {
  return break_pending != 0;
}
void ClearBreak() {
  break_pending = 0;
}
int TerminationSignal() {
  return termination_signal;
}
int SignalWakeFd() {
  return wake_pipe[0];
}

void DrainSignalWakeFd() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}
