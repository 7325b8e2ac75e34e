#include "system/terminal_input.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

TerminalInput::TerminalInput(int fd, KeySource terminal_keys, bool utf8)
    : fd_(fd), terminal_keys_(std::move(terminal_keys)), decoder_({}, utf8) {}

TerminalInput::ReadResult TerminalInput::ReadPiece() {
  const ssize_t got = read(fd_, piece_.data(), piece_.size());
  if (got > 0) {
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return ReadResult::kRead;
  }
  // EOF or EIO: the terminal is gone. EINTR: a stop (SIGTTIN) or a signal.
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) return ReadResult::kHungUp;
  return ReadResult::kNothing;
}

std::optional<KeyEvent> TerminalInput::Next(bool waited_enough, bool cut_unless_string) {
  for (;;) {
    // The wait for the rest of a key is over only once every byte already
    // read has been seen.
    const bool cut = cut_unless_string && Holding() && decoder_.HoldsPartialKey() &&
                     !decoder_.InTerminalString() && !decoder_.StringMayFollow(piece_[at_]);
    std::optional<KeyEvent> event = decoder_.Next(cut || (waited_enough && !Holding()));
    cursor_colour_.Feed(decoder_.TakeEndedStrings());
    if (event) return event;
    if (!Holding()) return std::nullopt;
    FeedDecoder();
  }
}

// The terminal's key strings are learnt with the first Esc: before it, no
// byte could be the start of one.
void TerminalInput::FeedDecoder() {
  const std::string_view feed(piece_.data() + at_, std::min(kFeedSize, end_ - at_));
  if (terminal_keys_ && feed.find('\x1b') != std::string_view::npos) {
    decoder_.LearnTerminalKeys(terminal_keys_());
    terminal_keys_ = nullptr;
  }
  decoder_.Feed(feed);
  at_ += feed.size();
}

std::size_t TerminalInput::BytesWaiting() const {
  int in_kernel = 0;
  if (ioctl(fd_, FIONREAD, &in_kernel) != 0 || in_kernel < 0) in_kernel = 0;
  return (end_ - at_) + decoder_.PendingBytes() + static_cast<std::size_t>(in_kernel);
}

void TerminalInput::Clear() {
  decoder_.Clear();
  at_ = end_ = 0;
}
