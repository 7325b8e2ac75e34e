#include "system/standard_lines.h"

#include <curses.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/program.h"
#include "system/foreground.h"
#include "system/memory_reserve.h"
#include "system/signals.h"
#include "system/terminfo_entry.h"
#include "system/window_size.h"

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

// With more rights than its caller (root, or set-user-ID), no entry is
// loaded from a place the caller's environment names: the form's loader
// judges such places, and a line's width is not worth the risk.
bool EntryPlacesNamedByCaller() {
  const bool more_rights = geteuid() == 0 || geteuid() != getuid();
  return more_rights &&
         (std::getenv("TERMINFO") != nullptr || std::getenv("TERMINFO_DIRS") != nullptr);
}

// The columns terminfo gives TERM; 0 where it gives none. The entry is
// loaded afresh, told to keep its own size: the library otherwise puts the
// window's in its place, as it may have in one loaded before (for the form
// refused). A hardcopy entry is refused by the library, which has loaded
// it all the same.
int TerminfoColumns(int fd) {
  const std::string type = TerminalType();
  if (type.empty() || EntryPlacesNamedByCaller()) return 0;
  return CoveredByReserve([&] {
    use_env(FALSE);
    TERMINAL* const before = set_curterm(nullptr);
    int result = 0;
    setupterm(type.c_str(), fd, &result);
    const int found = cur_term != nullptr ? tigetnum("cols") : 0;
    TERMINAL* const loaded = set_curterm(before);
    if (loaded != nullptr) del_curterm(loaded);
    return std::max(found, 0);
  });
}

// A line fits the narrower of the window and the terminal's entry, with a
// column to spare for the cursor; where neither is known, the usual width.
std::size_t MeasuredLineWidth(int fd) {
  constexpr int kNarrowest = 20;  // below this a message is no longer read as one
  int width = 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
  if (const int entry = TerminfoColumns(fd); entry > 0) {
    width = width > 0 ? std::min(width, entry) : entry;
  }
  if (width <= 0) return LineConsole::kUsualLineWidth;
  return static_cast<std::size_t>(
      std::clamp<int>(width - 1, kNarrowest, LineConsole::kUsualLineWidth));
}

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The bytes standard error's pipe or socket holds that its reader has not
// taken yet; 0 where it is no pipe or socket, or cannot tell.
int UntakenErrorBytes() {
  struct stat error {};
  if (fstat(STDERR_FILENO, &error) != 0) return 0;
  int pending = 0;
  if (S_ISFIFO(error.st_mode) && ioctl(STDERR_FILENO, FIONREAD, &pending) == 0) return pending;
  if (S_ISSOCK(error.st_mode) && ioctl(STDERR_FILENO, SIOCOUTQ, &pending) == 0) return pending;
  return 0;
}

// Where standard error reaches the reader by a way of its own (ssh -T
// relays the two from two pipes), what it says (why the questions come
// line by line) goes before the first question only once its reader has
// taken it. A reader that does not is waited for a moment at most.
void AwaitStandardErrorTaken(int out_fd) {
  using namespace std::chrono_literals;
  constexpr auto kLongest = 250ms;
  constexpr auto kStep = 5ms;
  if (SameFile(STDERR_FILENO, out_fd)) return;
  for (auto waited = 0ms; waited < kLongest && UntakenErrorBytes() > 0; waited += kStep) {
    if (SignalCame()) return;
    std::this_thread::sleep_for(kStep);
  }
}
}  // namespace

StandardLines::StandardLines(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      in_is_terminal_(isatty(in_fd) != 0),
      out_is_terminal_(isatty(out_fd) != 0),
      line_width_(out_is_terminal_ ? MeasuredLineWidth(out_fd) : LineConsole::kUsualLineWidth) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &pipe_action_);
  TakeLineModes();
  AwaitStandardErrorTaken(out_fd);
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
  ours.c_lflag |= ICANON | ISIG;
  // Where the terminal echoes, an erase or a kill shows as one.
  if ((found.c_lflag & ECHO) != 0) ours.c_lflag |= ECHOE | ECHOK;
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
  // Uses up the SIGCONT that ended this stop; otherwise Fill would take the modes right after,
  // even in the background.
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
    // With "ab\r\ncd" pending, the answer is "ab" and "cd" stays for the next call. Without a line
    // end, end is npos and everything is taken.
    Append(line, std::string_view(pending_).substr(0, end));
    any = any || !pending_.empty();
    if (end != std::string::npos) {
      pending_.erase(0, end + 1);
      // In a cut line the last byte kept is not the one before the line end, so a '\r' there is
      // part of the text.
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
  // A window made wider or narrower: the next lines fit it.
  if (TakeResizeRequest() && out_is_terminal_) line_width_ = MeasuredLineWidth(out_fd_);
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
  // After "Name?\nAge: " only "Age: " is kept.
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
      // Other signals, Ctrl+C among them, do not cut the text short.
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

AnswerEcho StandardLines::Echo() const {
  if (!in_is_terminal_) return AnswerEcho::kWritten;
  return out_is_terminal_ ? AnswerEcho::kTerminal : AnswerEcho::kLineEnd;
}

void StandardLines::RingBell() {
  // Bypasses Write, so that the bell does not join open_line_ and ring again after a stop.
  if (out_is_terminal_) WriteAll("\a");
}
