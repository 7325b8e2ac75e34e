#include "system/key_reader.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/pc_keys.h"
#include "system/signals.h"

namespace {
// Asked where no wait came between two keys: a repaint after every one of
// many resizes skips the wait, and must not leave the keyboard unread.
bool InputArrived(int input_fd) {
  pollfd fd = {input_fd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

// The signal the terminal's line discipline raises for a character, as its
// modes name them (stty quit, stty susp), or 0.
int SignalCharacter(int input_fd, char character) {
  termios modes{};
  if (tcgetattr(input_fd, &modes) != 0 || (modes.c_lflag & ISIG) == 0) return 0;
  const auto is = [&](int index) {
    return modes.c_cc[index] != _POSIX_VDISABLE &&
           static_cast<char>(modes.c_cc[index]) == character;
  };
  if (is(VQUIT)) return SIGQUIT;
  if (is(VSUSP)) return SIGTSTP;
  return 0;
}

// Ctrl+C that reached the program as a key bypassed the line discipline (a
// sequence from modifyOtherKeys or CSI u, or the byte where stty gave the
// interrupt to another key): it gets the SIGINT the terminal would have
// raised for Ctrl+C, and is no key. The quit and suspend characters only
// come as such a sequence (the line discipline takes them as bytes): they
// get their signals as the terminal sends them, to the whole job.
bool RaisedAsSignal(int input_fd, const KeyEvent& event) {
  if (event.kind != KeyEvent::Kind::kKey || event.key.extended) return false;
  const int code = event.key.code;
  if (code == pc_key::kCtrlC) {
    std::raise(SIGINT);
    return true;
  }
  // Only control characters are worth asking the modes about.
  if (code >= 0x20 && code != 0x7f) return false;
  const int signal_number = SignalCharacter(input_fd, static_cast<char>(code));
  if (signal_number == 0) return false;
  kill(0, signal_number);
  return true;
}
}  // namespace

std::chrono::milliseconds EscapeDelayFromEnvironment() {
  const char* setting = std::getenv("ESCDELAY");
  int value = 0;
  if (setting == nullptr ||
      std::from_chars(setting, setting + std::strlen(setting), value).ec != std::errc() ||
      value < 0) {
    return KeyReader::kEscapeDelay;
  }
  return std::chrono::milliseconds(value);
}

KeyReader::KeyReader(int input_fd, TerminalInput::KeySource terminal_keys, bool utf8, Clock& clock,
                     std::chrono::milliseconds escape_delay)
    : input_fd_(input_fd),
      clock_(clock),
      escape_delay_(escape_delay),
      input_(input_fd, std::move(terminal_keys), utf8) {}

bool KeyReader::KeysWaiting() const {
  return input_.Holding() ||
         (input_.HoldsPartialKey() && !partial_key_until_ && !input_.InTerminalString());
}

void KeyReader::ReadPiece() {
  readable_ = false;
  const TerminalInput::ReadResult result = input_.ReadPiece();
  if (result == TerminalInput::ReadResult::kHungUp) RecordHangUp();
  if (result == TerminalInput::ReadResult::kRead) last_read_ = clock_.Now();
}

// Nothing more is read while a piece read before is still being decoded,
// nor while a key the delay has cut off waits to be decided: bytes read
// after the delay ran out (an Esc, then a letter, in a busy moment) are keys
// of their own. A terminal string waits for the keyboard to fall silent, so
// what has come is read first.
void KeyReader::ReadArrived() {
  const bool cut_off = PartialKeyOverdue() && !input_.InTerminalString();
  if (!input_.Holding() && !cut_off && (readable_ || InputArrived(input_fd_))) ReadPiece();
}

// The Esc delay runs from the read that brought the key's first byte, and
// a signal in between does not cut it short; a terminal string waits for a
// silence.
Clock::TimePoint KeyReader::EscapeDeadline() const {
  if (input_.InTerminalString()) return last_read_ + kStringSilence;
  return partial_key_until_.value_or(last_read_ + escape_delay_);
}

// While an answer is awaited, a partial key waits for the rest of it up to
// the answer's bound; bytes that come after the Esc delay and make no
// string of it are still keys of their own. A string begun keeps its
// silence.
Clock::TimePoint KeyReader::PartialKeyDeadline() const {
  const Clock::TimePoint deadline = EscapeDeadline();
  if (!answer_until_ || input_.CursorColour() || input_.InTerminalString()) return deadline;
  return std::max(deadline, *answer_until_);
}

bool KeyReader::PartialKeyOverdue() const {
  return input_.HoldsPartialKey() && clock_.Now() >= PartialKeyDeadline();
}

KeyEvent KeyReader::Next() {
  // A wait that looked at the keyboard has said whether input came, and
  // what comes later the next wait sees; only after a wait that did not
  // look (a repaint was due, keys were held) is the keyboard asked here.
  if (readable_ || wait_skipped_) ReadArrived();
  wait_skipped_ = false;
  for (;;) {
    const bool escape_overdue = input_.HoldsPartialKey() && clock_.Now() >= EscapeDeadline();
    const std::optional<KeyEvent> event = input_.Next(PartialKeyOverdue(), escape_overdue);
    if (!event) {
      if (!input_.HoldsPartialKey()) {
        partial_key_until_.reset();
      } else if (!input_.InTerminalString()) {
        partial_key_until_ = EscapeDeadline();
      }
      return {};
    }
    partial_key_until_.reset();
    if (event->kind == KeyEvent::Kind::kNone || RaisedAsSignal(input_fd_, *event)) continue;
    return *event;
  }
}

KeyEvent KeyReader::DropAll(Interrupts& interrupts) {
  if (readable_ || wait_skipped_) ReadArrived();
  wait_skipped_ = false;
  KeyEvent kept;
  while (const std::optional<KeyEvent> event = input_.Next(true)) {
    if (RaisedAsSignal(input_fd_, *event)) continue;
    if (event->kind != KeyEvent::Kind::kNone && kept.kind == KeyEvent::Kind::kNone &&
        interrupts.BreakPending()) {
      kept = *event;
    }
  }
  partial_key_until_.reset();
  return kept;
}

int KeyReader::WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) const {
  if (input_.HoldsPartialKey()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(PartialKeyDeadline() - clock_.Now());
    const auto rest = std::max(left, std::chrono::milliseconds(0));
    timeout = timeout ? std::min(*timeout, rest) : rest;
  }
  return timeout ? static_cast<int>(timeout->count()) : -1;
}

// Stopped or in the background the terminal is not ours to read; a
// hang-up still shows on standard input. A signal that came since the
// caller's last look has left a byte in the wake-up pipe.
void KeyReader::Wait(std::optional<std::chrono::milliseconds> timeout, bool keys) {
  const short wanted = keys ? POLLIN : 0;
  pollfd fds[2] = {{input_fd_, wanted, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int ready = poll(fds, 2, WaitMilliseconds(timeout));
  wait_skipped_ = !keys || ready < 0;
  if (ready <= 0) return;
  if ((fds[1].revents & POLLIN) != 0) DrainSignalWakeFd();
  if ((fds[0].revents & POLLIN) != 0) {
    readable_ = true;
  } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    RecordHangUp();  // ends the run at once instead of waking again and again
  }
}

void KeyReader::Discard() {
  tcflush(input_fd_, TCIFLUSH);
  input_.Clear();
  readable_ = false;
  partial_key_until_.reset();
}
