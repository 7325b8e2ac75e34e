#include "system/signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {
volatile std::sig_atomic_t break_pending = 0;
volatile std::sig_atomic_t termination_signal = 0;
volatile std::sig_atomic_t suspend_pending = 0;
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t continue_pending = 0;
int wake_pipe[2] = {-1, -1};

// Acted on where the program stands; always ours.
constexpr int kRequests[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};
// Ended by these, the program would leave the terminal raw; it ends in order
// instead. Ctrl+\ (SIGQUIT) too. The faults of the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) are left to their default:
// nothing is in order after them. SIGXFSZ is ignored from main on, so a write
// past the file-size limit fails and is reported instead.
constexpr int kEndings[] = {SIGTERM,  SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                            SIGUSR2,  SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                            SIGSTKFLT
#endif
};
// Ended by these too, unless the parent left them ignored (nohup, a
// background job of a script): then they could not have ended it anyway.
constexpr int kAlwaysOurs[] = {SIGTERM, SIGHUP, SIGQUIT};

// The program's own faults: nothing is in order after them, so only the
// last resort runs before their default action.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};

// What the last resort gives back, set while the program owns the terminal.
volatile std::sig_atomic_t last_resort_modes_set = 0;
int last_resort_modes_fd = -1;
termios last_resort_modes{};
int last_resort_bytes_fd = -1;
char last_resort_bytes_path[32];  // /proc/self/fd/N for that descriptor
char last_resort_bytes[256];
std::size_t last_resort_length = 0;

struct sigaction previous[NSIG];
bool installed[NSIG] = {};

// The C library keeps the first real-time signals (32 and 33 on Linux) for
// itself and refuses to set their actions, yet a kill -32 from outside ends
// the program by default all the same. Where it has no handler of its own
// on them, ours goes in through the system call, as the kernel keeps it:
// the handler first on every Linux but MIPS; the rest (flags, restorer,
// mask) copied whole from a signal the library set up for us.
#if defined(__linux__) && defined(SYS_rt_sigaction) && !defined(__mips__)
#define KESTROVA_KERNEL_SIGACTION 1
constexpr int kFirstKernelRealTime = 32;
struct KernelAction {
  void (*handler)(int);
  unsigned char rest[56];
};
KernelAction kernel_previous[NSIG];
bool kernel_installed[NSIG] = {};

bool KernelSigaction(int signal_number, const KernelAction* action, KernelAction* found) {
  // The kernel's signal set: one bit a signal, 64 of them.
  return syscall(SYS_rt_sigaction, signal_number, action, found, sizeof(std::uint64_t)) == 0;
}
#endif
// Set when a guard went with its handlers left in place.
volatile std::sig_atomic_t guard_gone = 0;

// What was there before ours goes back, by the system call where the C
// library would refuse the signal.
void PutBackPrevious(int signal_number) {
#ifdef KESTROVA_KERNEL_SIGACTION
  if (kernel_installed[signal_number]) {
    KernelSigaction(signal_number, &kernel_previous[signal_number], nullptr);
    kernel_installed[signal_number] = false;
    return;
  }
#endif
  sigaction(signal_number, &previous[signal_number], nullptr);
  installed[signal_number] = false;
}

bool TakenFromTheLibrary([[maybe_unused]] int signal_number) {
#ifdef KESTROVA_KERNEL_SIGACTION
  return kernel_installed[signal_number];
#else
  return false;
#endif
}

// raise() as the system call, which takes the C library's own signals too.
void RaiseAgain(int signal_number) {
  syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal_number);
}

}  // namespace

void EndBySignal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  if (sigaction(signal_number, &default_action, nullptr) != 0) {
#ifdef KESTROVA_KERNEL_SIGACTION
    const KernelAction kernel_default{SIG_DFL, {}};
    KernelSigaction(signal_number, &kernel_default, nullptr);
#endif
  }
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  RaiseAgain(signal_number);
}

namespace {
extern "C" void OnSignal(int signal_number) {
  const int saved_errno = errno;
  if (guard_gone != 0) {
    // Delivered, as it would have been, once this handler returns.
    PutBackPrevious(signal_number);
    RaiseAgain(signal_number);
    errno = saved_errno;
    return;
  }
  switch (signal_number) {
    case SIGINT:
      break_pending = 1;
      break;
    case SIGTSTP:
      suspend_pending = 1;
      break;
    case SIGCONT:
      continue_pending = 1;
      break;
    case SIGWINCH:
      resize_pending = 1;
      break;
    default:
      termination_signal = signal_number;
      break;
  }
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// The terminal opened anew, non-blocking, where the flag reaches nobody
// else: as the controlling terminal where it is that one, else through
// /proc; -1 where neither is the same terminal. Only calls a signal
// handler may make, and only when the end needs it: a process's first look
// into /proc costs more than the rest of its start.
int OpenOwnNonBlocking() {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  struct stat shared {};
  if (fstat(last_resort_bytes_fd, &shared) != 0 || !S_ISCHR(shared.st_mode)) return -1;
  const bool controlling = tcgetpgrp(last_resort_bytes_fd) != -1;
  const char* const names[] = {controlling ? "/dev/tty" : nullptr, last_resort_bytes_path};
  for (const char* name : names) {
    if (name == nullptr) continue;
    const int own = open(name, kFlags);
    struct stat opened {};
    if (own >= 0 && fstat(own, &opened) == 0 && opened.st_rdev == shared.st_rdev) return own;
    if (own >= 0) close(own);
  }
  return -1;
}

// One write that never waits: a terminal nobody reads takes what fits, and
// the rest is given up rather than hang the end in the kernel. Where no
// descriptor of its own can be had, the shared one is non-blocking for
// that write only.
void WriteLastResortBytes() {
  if (last_resort_bytes_fd < 0 || last_resort_length == 0) return;
  const int own = OpenOwnNonBlocking();
  const int flags = own >= 0 ? -1 : fcntl(last_resort_bytes_fd, F_GETFL);
  const bool lend = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (lend) fcntl(last_resort_bytes_fd, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] ssize_t ignored =
      write(own >= 0 ? own : last_resort_bytes_fd, last_resort_bytes, last_resort_length);
  if (lend) fcntl(last_resort_bytes_fd, F_SETFL, flags);
  if (own >= 0) close(own);
}

extern "C" void OnFault(int signal_number) {
  const int saved_errno = errno;
  WriteLastResortBytes();
  if (last_resort_modes_set != 0) tcsetattr(last_resort_modes_fd, TCSANOW, &last_resort_modes);
  errno = saved_errno;
  // SA_RESETHAND put the default back; SA_NODEFER lets this one arrive now.
  raise(signal_number);
}

// Only over the default: a sanitizer's own handler reports the fault better,
// and is put straight back.
void InstallLastResort(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  struct sigaction found {};
  if (sigaction(signal_number, &action, &found) == 0 && found.sa_handler != SIG_DFL) {
    sigaction(signal_number, &found, nullptr);
  }
}

// One call for most: ours goes in and the previous comes back together. A
// signal the parent left ignored (nohup, a background job of a script) gets
// its ignoring back, unless it is always ours: it could not have ended the
// program anyway. The signals are blocked meanwhile, so none reaches our
// handler in between, and one waiting when the ignoring is put back is
// dropped as the ignoring would have dropped it.
void Install(int signal_number, bool keep_ignored) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait must come back so the flag is seen.
  action.sa_flags = 0;
  struct sigaction found {};
  installed[signal_number] = sigaction(signal_number, &action, &found) == 0;
  // Ours, left in place by a guard before this one: what came before that
  // one is what goes back.
  struct sigaction& before = previous[signal_number];
  if (installed[signal_number] && (guard_gone == 0 || found.sa_handler != OnSignal)) before = found;
  if (installed[signal_number] && keep_ignored && before.sa_handler == SIG_IGN &&
      std::ranges::find(kAlwaysOurs, signal_number) == std::end(kAlwaysOurs)) {
    sigaction(signal_number, &before, nullptr);
    installed[signal_number] = false;
  }
}

// Every signal whose default action ends the program: the list above and
// the real-time ones.
template <typename Visit>
void ForEachEnding(Visit visit) {
  for (const int signal_number : kEndings) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

// The real-time signals the C library keeps, ours where it has no handler on
// them: copies of the action the library set for SIGINT, which is ours.
void InstallBelowLibraryRealTime() {
#ifdef KESTROVA_KERNEL_SIGACTION
  KernelAction ours{};
  if (!installed[SIGINT] || !KernelSigaction(SIGINT, nullptr, &ours)) return;
  for (int signal_number = kFirstKernelRealTime; signal_number < SIGRTMIN; ++signal_number) {
    KernelAction found{};
    if (!KernelSigaction(signal_number, nullptr, &found) || found.handler != SIG_DFL) continue;
    kernel_installed[signal_number] = KernelSigaction(signal_number, &ours, nullptr);
    kernel_previous[signal_number] = found;
  }
#endif
}

void ClearFlags() {
  break_pending = 0;
  termination_signal = 0;
  suspend_pending = 0;
  resize_pending = 0;
  continue_pending = 0;
}

// The signals the guard sets: its requests and endings, and the faults.
sigset_t GuardedSignals() {
  sigset_t guarded;
  sigemptyset(&guarded);
  for (const int signal_number : kRequests) sigaddset(&guarded, signal_number);
  ForEachEnding([&](int signal_number) { sigaddset(&guarded, signal_number); });
  for (const int signal_number : kFaults) sigaddset(&guarded, signal_number);
  return guarded;
}
}  // namespace

SignalGuard::SignalGuard() {
  // Without the pipe (no descriptors left) signals still set their flags.
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  // A new guard starts with nothing recorded.
  ClearFlags();
  const sigset_t guarded = GuardedSignals();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &guarded, &mask);
  for (const int signal_number : kRequests) Install(signal_number, false);
  ForEachEnding([](int signal_number) { Install(signal_number, true); });
  InstallBelowLibraryRealTime();
  for (const int signal_number : kFaults) InstallLastResort(signal_number);
  guard_gone = 0;
  // The mask as it was, but for the signals handled, which it lets through
  // (a parent may have left them blocked). Not put back at the end: main
  // re-raises a terminating signal after the guard is gone, and it must
  // arrive.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (installed[signal_number]) sigdelset(&mask, signal_number);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

SignalGuard::~SignalGuard() {
  if (keep_handlers_) {
    // Put back only where ours would still change what happens: a handler
    // cuts a blocked write short (the last message to a stalled terminal),
    // which the requests' own defaults and an ignoring would not. A
    // signal left at a default that ends the program ends it either way.
    guard_gone = 1;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (!installed[signal_number]) continue;
      if (std::ranges::find(kRequests, signal_number) != std::end(kRequests) ||
          previous[signal_number].sa_handler != SIG_DFL) {
        PutBackPrevious(signal_number);
      }
    }
    return;  // those the C library keeps were at their default: left in place
  }
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (installed[signal_number] || TakenFromTheLibrary(signal_number)) {
      PutBackPrevious(signal_number);
    }
  }
  ClearFlags();
  DrainSignalWakeFd();
}

bool BreakPending() {
  return break_pending != 0;
}
int TerminationSignal() {
  return termination_signal;
}

bool TakeSuspendRequest() {
  if (suspend_pending == 0) return false;
  suspend_pending = 0;
  return true;
}

bool TakeResizeRequest() {
  if (resize_pending == 0) return false;
  resize_pending = 0;
  return true;
}

bool TakeContinueRequest() {
  if (continue_pending == 0) return false;
  continue_pending = 0;
  return true;
}

void RecordHangUp() {
  if (termination_signal == 0) termination_signal = SIGHUP;
}

void StopUntilContinued() {
  struct sigaction ours {};
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigaction(SIGTSTP, &by_default, &ours);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

void StopAsBackgroundJob() {
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTTOU);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(SIGTTOU);
}

void SetLastResortModes(int fd, const termios& modes) {
  last_resort_modes_set = 0;
  last_resort_modes_fd = fd;
  last_resort_modes = modes;
  last_resort_modes_set = 1;
}

void ClearLastResortModes() {
  last_resort_modes_set = 0;
}

void SetLastResortBytes(int fd, std::string_view bytes) {
  last_resort_length = 0;
  if (bytes.size() > sizeof last_resort_bytes) return;  // none rather than a part
  std::memcpy(last_resort_bytes, bytes.data(), bytes.size());
  char* const end = last_resort_bytes_path + sizeof last_resort_bytes_path - 1;
  char* const digits =
      std::ranges::copy(std::string_view("/proc/self/fd/"), last_resort_bytes_path).out;
  *std::to_chars(digits, end, fd).ptr = '\0';
  last_resort_bytes_fd = fd;
  last_resort_length = bytes.size();
}

void StopWithTerminalGivenBack() {
  const int fd = last_resort_modes_fd;
  termios ours{};
  const bool modes = last_resort_modes_set != 0 && tcgetattr(fd, &ours) == 0;
  WriteLastResortBytes();
  if (modes) tcsetattr(fd, TCSANOW, &last_resort_modes);
  StopUntilContinued();
  // Back in the foreground, the program's modes at once; the continue
  // recorded is left for the terminal, which redraws at its next look.
  if (modes && tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &ours);
}

int SignalWakeFd() {
  return wake_pipe[0];
}

void DrainSignalWakeFd() {
  // Called once poll has seen the pipe readable: a short read has emptied
  // it, and no read is spent on learning that it is empty.
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
  }
}
