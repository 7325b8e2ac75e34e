#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/key_event.h"
#include "system/terminal_input.h"

// Keys from the terminal, with their deadlines: a lone Esc is known once
// the Esc delay has passed since the read that brought its first byte, and
// a terminal string that never ends once the keyboard has been silent for
// a while. It also waits for the keyboard, beside the signals' wake-up
// pipe, so it alone knows what a wait has seen.
class KeyReader {
 public:
  // Long enough for a sequence split over a slow link, short enough that a
  // lone Esc feels immediate; ESCDELAY, as curses programs honour it, says
  // otherwise.
  static constexpr std::chrono::milliseconds kEscapeDelay{40};
  // A terminal string is dropped up to its end however slowly it comes; one
  // that never ends is over after this long without a byte.
  static constexpr std::chrono::milliseconds kStringSilence{1000};
  // While the terminal's answer to a question is awaited, this long after
  // asking at most, a partial key waits for the rest of it: an answer that
  // comes split (its Esc first) is never typed into the form. A lone Esc
  // pressed meanwhile acts once this has passed.
  static constexpr std::chrono::milliseconds kAnswerWait{1500};

  KeyReader(int input_fd, TerminalInput::KeySource terminal_keys, bool utf8, Clock& clock,
            std::chrono::milliseconds escape_delay);

  // Whether what is known already needs no wait: the caller takes it first.
  bool KnowsMore() const { return readable_ || input_.Holding(); }
  // Keys read and not yet taken (a paste, a flood), which the screen waits
  // for; a partial key waiting for the rest of itself is none.
  bool KeysWaiting() const;
  // Reads what has come, where it is time to (see the source).
  void ReadArrived();
  // Waits until the keyboard may have sent something (only where `keys`),
  // a signal arrived or the timeout ran out, the rest of the Esc delay at
  // most; a hang-up ends the run.
  void Wait(std::optional<std::chrono::milliseconds> timeout, bool keys);
  // The wait was skipped: the keyboard is asked before the next key.
  void WaitSkipped() { wait_skipped_ = true; }
  // The oldest key, or none when none is whole yet.
  KeyEvent Next();
  // Drops every key read (typed while the form could not be seen); the
  // first one that comes while a Ctrl+Break waits is kept to act on it.
  KeyEvent DropAll(Interrupts& interrupts);
  // Forgets everything typed and not yet taken, the kernel's too.
  void Discard();
  std::size_t BytesWaiting() const { return input_.BytesWaiting(); }
  // The colour the terminal named for its cursor, once its answer was read.
  std::optional<std::string_view> CursorColour() const { return input_.CursorColour(); }
  // The terminal was asked its cursor's colour with what went out now.
  void CursorColourAsked() { answer_until_ = clock_.Now() + kAnswerWait; }

 private:
  void ReadPiece();
  Clock::TimePoint EscapeDeadline() const;
  Clock::TimePoint PartialKeyDeadline() const;
  bool PartialKeyOverdue() const;
  int WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) const;

  const int input_fd_;
  Clock& clock_;
  const std::chrono::milliseconds escape_delay_;
  TerminalInput input_;
  bool readable_ = false;     // a wait found the keyboard readable since the last read
  bool wait_skipped_ = true;  // the last wait returned without looking at the keyboard
  std::optional<Clock::TimePoint> partial_key_until_;  // the rest of a key is awaited
  Clock::TimePoint last_read_{};                       // when a piece last came
  std::optional<Clock::TimePoint> answer_until_;       // the cursor colour's answer is awaited
};

// ESCDELAY in milliseconds, or the default where it is unset or no number.
std::chrono::milliseconds EscapeDelayFromEnvironment();
