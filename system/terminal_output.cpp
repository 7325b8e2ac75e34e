#include "system/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "system/signals.h"

namespace {
// How long giving the terminal back waits for a terminal that takes nothing.
constexpr int kGiveBackPatienceMs = 250;

// The terminal opened anew: non-blocking on a descriptor of its own, where
// the flag cannot reach the shell or whoever else shares the terminal. It
// is nearly always the controlling terminal, opened as such where the
// terminal says it is (a process's first look into /proc costs four times
// as much); a device number alone would not tell, as two pseudo-terminal
// file systems (a container's) number theirs alike. Else the descriptor's
// file is opened again through /proc, which spares looking its name up, or
// by its name where /proc is not mounted.
int OpenOwnDescriptor(int fd) {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  struct stat shared {};
  if (fstat(fd, &shared) != 0 || !S_ISCHR(shared.st_mode)) return -1;
  // Only for the controlling terminal does the foreground group come back,
  // and for a pseudo-terminal's master, which answers for its other side:
  // that one is never the terminal to open as our own.
  if (ptsname(fd) == nullptr && tcgetpgrp(fd) != -1) {
    if (const int controlling = open("/dev/tty", kFlags); controlling >= 0) return controlling;
  }
  char name[256] = "/proc/self/fd/";
  const std::size_t prefix = std::strlen(name);
  *std::to_chars(name + prefix, name + sizeof name - 1, fd).ptr = '\0';
  int own = open(name, kFlags);
  if (own < 0) {
    if (ttyname_r(fd, name, sizeof name) != 0) return -1;
    own = open(name, kFlags);
    if (own < 0) return -1;
  }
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

TerminalOutput::TerminalOutput(int fd, Interrupts& interrupts)
    : shared_fd_(fd), own_fd_(OpenOwnDescriptor(fd)), interrupts_(interrupts) {}

TerminalOutput::~TerminalOutput() {
  if (deferred_size_ != 0) WriteBriefly("");
  if (own_fd_ >= 0) close(own_fd_);
}

void TerminalOutput::Defer(std::string_view bytes) {
  // Too much to hold: what is held goes out first, then, if need be, these.
  if (deferred_size_ + bytes.size() > deferred_.size()) WriteBriefly("");
  if (bytes.size() > deferred_.size()) {
    WriteBriefly(bytes);
    return;
  }
  std::copy(bytes.begin(), bytes.end(),
            deferred_.begin() + static_cast<std::ptrdiff_t>(deferred_size_));
  deferred_size_ += bytes.size();
}

// In one write when something was deferred: a typed character's write
// copies nothing, and the modes go out with the frame.
bool TerminalOutput::WriteSome(Pending& pending) {
  const int fd = own_fd_ >= 0 ? own_fd_ : shared_fd_;
  std::optional<NonBlockingWhile> non_blocking;
  if (own_fd_ < 0) non_blocking.emplace(shared_fd_);
  iovec parts[2] = {{const_cast<char*>(pending.deferred.data()), pending.deferred.size()},
                    {const_cast<char*>(pending.bytes.data()), pending.bytes.size()}};
  const ssize_t put = pending.deferred.empty()
                          ? write(fd, pending.bytes.data(), pending.bytes.size())
                          : writev(fd, parts, 2);
  if (put > 0) {
    auto done = static_cast<std::size_t>(put);
    const std::size_t from_deferred = std::min(done, pending.deferred.size());
    pending.deferred.remove_prefix(from_deferred);
    pending.bytes.remove_prefix(done - from_deferred);
  }
  return put >= 0 || errno == EAGAIN || errno == EINTR;
}

void TerminalOutput::WaitForRoom(int timeout_ms) {
  pollfd fds[2] = {{own_fd_ >= 0 ? own_fd_ : shared_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) DrainSignalWakeFd();
}

// The deferred bytes stay in their buffer until the write is over; nothing
// may be deferred meanwhile, and nothing is.
TerminalOutput::Pending TerminalOutput::TakeDeferred(std::string_view bytes) {
  const Pending pending{std::string_view(deferred_.data(), deferred_size_), bytes};
  deferred_size_ = 0;
  return pending;
}

void TerminalOutput::Write(std::string_view bytes) {
  Pending pending = TakeDeferred(bytes);
  while (!pending.empty() && !gave_up_) {
    // A termination signal ends the run: nothing more is worth waiting for,
    // but the terminal may take what gives it back. One that comes after
    // this look wakes the wait below.
    if (interrupts_.TerminationSignal() != 0) return;
    const std::size_t before = pending.size();
    if (!WriteSome(pending)) {
      gave_up_ = true;  // the terminal is gone
    } else if (pending.size() == before) {
      WaitForRoom(-1);
    }
  }
}

void TerminalOutput::WriteBriefly(std::string_view bytes) {
  Pending pending = TakeDeferred(bytes);
  // A terminal that took nothing before gets no second wait.
  const auto give_up_at = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(gave_up_ ? 0 : kGiveBackPatienceMs);
  while (!pending.empty()) {
    const std::size_t before = pending.size();
    if (!WriteSome(pending)) break;
    if (pending.size() < before) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    WaitForRoom(static_cast<int>(left.count()));
  }
  if (!pending.empty()) gave_up_ = true;
}
