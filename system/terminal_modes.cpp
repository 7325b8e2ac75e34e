#include "system/terminal_modes.h"

#include <csignal>

#include "system/signals.h"

TerminalModes::TerminalModes(int fd) : fd_(fd) {
  Take();
}

void TerminalModes::Take() {
  if (!taken_ && tcgetattr(fd_, &saved_) != 0) return;
  termios ours = saved_;
  ours.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  ours.c_lflag |= ISIG;
  ours.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  ours.c_cc[VMIN] = 1;
  ours.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &ours);
  taken_ = true;
  SetLastResortModes(fd_, saved_);
}

void TerminalModes::GiveBack() {
  if (!taken_) return;
  // From the background the change would stop the process (SIGTTOU); the
  // shell wants its modes back all the same.
  sigset_t no_stop;
  sigset_t before;
  sigemptyset(&no_stop);
  sigaddset(&no_stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &no_stop, &before);
  ClearLastResortModes();
  tcsetattr(fd_, TCSANOW, &saved_);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  taken_ = false;
}
