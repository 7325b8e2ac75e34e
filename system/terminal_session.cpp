#include "system/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "system/signals.h"

namespace {
// How long giving the terminal back waits for a terminal that takes nothing.
constexpr int kGiveBackPatienceMs = 250;

// Opening a file shows whether descriptors have run out, which terminfo's
// loader reports only as "not found".
bool OutOfFileDescriptors() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

// The terminal opened anew: non-blocking on a descriptor of its own, where
// the flag cannot reach the shell or whoever else shares the terminal.
int OpenOwnDescriptor(int fd) {
  char name[256];
  struct stat shared {};
  if (ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &shared) != 0) return -1;
  const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat opened {};
  if (fstat(own, &opened) != 0 || opened.st_rdev != shared.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

// Only where no descriptor of our own could be had: the shared one is
// non-blocking while one write lasts.
class NonBlockingWhile {
 public:
  explicit NonBlockingWhile(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlockingWhile() {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingWhile(const NonBlockingWhile&) = delete;
  NonBlockingWhile& operator=(const NonBlockingWhile&) = delete;

 private:
  int fd_;
  int flags_;
};
}  // namespace

std::string TerminalType() {
  const char* type = std::getenv("TERM");
  return type != nullptr ? type : "";
}

TerminalOutput::TerminalOutput(int fd, Interrupts& interrupts)
    : shared_fd_(fd), own_fd_(OpenOwnDescriptor(fd)), interrupts_(interrupts) {}

TerminalOutput::~TerminalOutput() {
  if (!deferred_.empty()) WriteBriefly("");
  if (own_fd_ >= 0) close(own_fd_);
}

bool TerminalOutput::WriteSome(std::string_view& bytes) {
  const int fd = own_fd_ >= 0 ? own_fd_ : shared_fd_;
  std::optional<NonBlockingWhile> non_blocking;
  if (own_fd_ < 0) non_blocking.emplace(shared_fd_);
  const ssize_t put = write(fd, bytes.data(), bytes.size());
  if (put > 0) bytes.remove_prefix(static_cast<std::size_t>(put));
  return put >= 0 || errno == EAGAIN || errno == EINTR;
}

void TerminalOutput::WaitForRoom(int timeout_ms) {
  pollfd fds[2] = {{own_fd_ >= 0 ? own_fd_ : shared_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) DrainSignalWakeFd();
}

// What was deferred, then the bytes; joined only when something was, so a
// typed character's write copies nothing.
std::string_view TerminalOutput::WithDeferred(std::string_view bytes, std::string& joined) {
  if (deferred_.empty()) return bytes;
  joined = std::exchange(deferred_, {});
  joined += bytes;
  return joined;
}

void TerminalOutput::Write(std::string_view bytes) {
  std::string joined;
  bytes = WithDeferred(bytes, joined);
  while (!bytes.empty() && !gave_up_) {
    // A termination signal ends the run: nothing more is worth waiting for,
    // but the terminal may take what gives it back. One that comes after
    // this look wakes the wait below.
    if (interrupts_.TerminationSignal() != 0) return;
    const std::size_t before = bytes.size();
    if (!WriteSome(bytes)) {
      gave_up_ = true;  // the terminal is gone
    } else if (bytes.size() == before) {
      WaitForRoom(-1);
    }
  }
}

void TerminalOutput::WriteBriefly(std::string_view bytes) {
  std::string joined;
  bytes = WithDeferred(bytes, joined);
  // A terminal that took nothing before gets no second wait.
  const auto give_up_at = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(gave_up_ ? 0 : kGiveBackPatienceMs);
  while (!bytes.empty()) {
    const std::size_t before = bytes.size();
    if (!WriteSome(bytes)) break;
    if (bytes.size() < before) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    WaitForRoom(static_cast<int>(left.count()));
  }
  if (!bytes.empty()) gave_up_ = true;
}

TerminfoEntry::TerminfoEntry() {
  const std::string type = TerminalType();
  if (type.empty()) throw StartupRefusal("TERM is not set");
  int result = 0;
  if (setupterm(type.c_str(), STDOUT_FILENO, &result) == OK) return;
  if (OutOfFileDescriptors()) throw StartupRefusal("too many open files");
  if (result == -1) throw StartupRefusal("no terminfo database found");
  throw StartupRefusal("unknown terminal type '" + type + "'");
}

TerminfoEntry::~TerminfoEntry() {
  del_curterm(cur_term);
}

std::string WithoutPadding(std::string_view capability) {
  std::string out;
  out.reserve(capability.size());
  for (std::size_t at = 0; at < capability.size();) {
    if (capability.substr(at, 2) == "$<") {
      const std::size_t end = capability.find('>', at);
      const std::string_view inside =
          capability.substr(at + 2, end == std::string_view::npos ? 0 : end - at - 2);
      if (end != std::string_view::npos && !inside.empty() &&
          inside.find_first_not_of("0123456789.*/") == std::string_view::npos) {
        at = end + 1;
        continue;
      }
    }
    out += capability[at++];
  }
  return out;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(value);
}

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
  tcsetattr(fd_, TCSANOW, &saved_);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  taken_ = false;
}

TerminalStringPair::TerminalStringPair(TerminalOutput& output, std::string on, std::string off)
    : output_(output), on_(std::move(on)), off_(std::move(off)) {
  Take();
}

void TerminalStringPair::Take() {
  output_.Defer(on_);
  taken_ = true;
}

void TerminalStringPair::GiveBack() {
  if (!taken_) return;
  output_.Defer(off_);
  taken_ = false;
}

WindowSize ReadWindowSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  WindowSize fallback;
  if (const int height = tigetnum("lines"); height > 0) fallback.height = height;
  if (const int width = tigetnum("cols"); width > 0) fallback.width = width;
  return fallback;
}

bool InForeground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}
