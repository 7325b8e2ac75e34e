#include "system/standard_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/program.h"
#include "system/foreground.h"
#include "system/signals.h"

namespace {
constexpr std::size_t kPiece = 4096;

bool SignalCame() {
  return BreakPending() || TerminationSignal() != 0;
}

// Keeps at most the longest answer; the rest of a longer line is dropped.
void Append(AnswerLine& line, std::string_view bytes) {
  const std::size_t room = LineConsole::kLongestAnswer - line.text.size();
  if (bytes.size() > room) line.cut = true;
  line.text.append(bytes.substr(0, room));
}
}  // namespace

StandardLines::StandardLines(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      in_is_terminal_(isatty(in_fd) != 0),
      out_is_terminal_(isatty(out_fd) != 0) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &pipe_action_);
  TakeLineModes();
}

StandardLines::~StandardLines() {
  GiveBackModes();
  sigaction(SIGPIPE, &pipe_action_, nullptr);
}

void StandardLines::TakeLineModes() {
  if (!in_is_terminal_) return;
  termios found{};
  if (tcgetattr(in_fd_, &found) != 0) return;
  termios ours = found;
  ours.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
  ours.c_iflag |= ICRNL;
  ours.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  ours.c_oflag |= OPOST | ONLCR;
  if (!saved_) saved_ = found;
  tcsetattr(in_fd_, TCSANOW, &ours);
  SetLastResortModes(in_fd_, *saved_);
}

void StandardLines::GiveBackModes() {
  if (!saved_) return;
  ClearLastResortModes();
  tcsetattr(in_fd_, TCSANOW, &*saved_);
  saved_.reset();
}

// Stopped with the terminal as it was found; continued in the foreground,
// the question is asked again, since the stop dropped what was typed.
void StandardLines::Suspend() {
  GiveBackModes();
  StopUntilContinued();
  TakeContinueRequest();
  if (in_is_terminal_ && !InForeground(in_fd_)) return;
  TakeLineModes();
  if (!open_line_.empty()) WriteAll(open_line_);
}

std::optional<AnswerLine> StandardLines::ReadLine() {
  AnswerLine line;
  bool any = false;
  for (;;) {
    if (SignalCame()) return std::nullopt;
    const std::size_t end = pending_.find('\n');
    Append(line, std::string_view(pending_).substr(0, end));
    any = any || !pending_.empty();
    if (end != std::string::npos) {
      pending_.erase(0, end + 1);
      if (!line.cut && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      open_line_.clear();
      return line;
    }
    pending_.clear();
    if (ended_) {
      if (!any) return std::nullopt;
      return line;  // the last line, without its end
    }
    Fill();
  }
}

void StandardLines::Fill() {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const nfds_t count = SignalWakeFd() >= 0 ? 2 : 1;
  if (poll(fds, count, -1) < 0) return;  // a signal: the caller looks
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainSignalWakeFd();
  if (TakeSuspendRequest()) Suspend();
  if (TakeContinueRequest()) TakeLineModes();  // after a stop never seen (SIGSTOP)
  TakeResizeRequest();
  if (fds[0].revents == 0) return;
  char piece[kPiece];
  const ssize_t got = read(in_fd_, piece, sizeof piece);
  if (got > 0) {
    pending_.assign(piece, static_cast<std::size_t>(got));
  } else if (got == 0 || errno == EIO) {
    ended_ = true;  // end of input, or a terminal that has gone
  } else if (errno != EINTR && errno != EAGAIN) {
    throw ProgramStop{kExitError, 0, std::string("standard input: ") + std::strerror(errno)};
  }
}

void StandardLines::Write(std::string_view text) {
  const std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos) {
    open_line_ += text;
  } else {
    open_line_ = text.substr(end + 1);
  }
  WriteAll(text);
}

void StandardLines::WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(out_fd_, text.data(), text.size());
    if (put > 0) {
      text.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) {
      if (TerminationSignal() != 0) return;  // the next read ends the run
      continue;
    }
    if (put < 0 && errno == EAGAIN) {
      pollfd out{out_fd_, POLLOUT, 0};
      pollfd fds[2] = {out, {SignalWakeFd(), POLLIN, 0}};
      poll(fds, SignalWakeFd() >= 0 ? 2 : 1, -1);
      if (TerminationSignal() != 0) return;
      continue;
    }
    // Nobody reads any more: the end the writer of a pipe gets by default.
    if (put < 0 && errno == EPIPE && pipe_action_.sa_handler != SIG_IGN) {
      throw ProgramStop{SignalExitStatus(SIGPIPE), SIGPIPE, {}};
    }
    throw ProgramStop{kExitError, 0, std::string("standard output: ") + std::strerror(errno)};
  }
}

void StandardLines::RingBell() {
  if (out_is_terminal_) WriteAll("\a");
}
