#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/interrupts.h"

// Everything the program sends to the terminal. Writes never block: a write
// that cannot finish (nobody reads the terminal, or its output is stopped)
// waits in poll beside the signal wake-up pipe, and gives up when a
// termination signal arrives; from then on the terminal is left alone.
class TerminalOutput {
 public:
  TerminalOutput(int fd, Interrupts& interrupts);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // None of these allocates: they serve the give-back too, which must work
  // with memory exhausted.
  void Write(std::string_view bytes);
  // Sent with whatever is written next, in order: the modes set at the start
  // go out with the first frame, and those given back at the end together,
  // in one write each.
  void Defer(std::string_view bytes);
  // For giving the terminal back: waits at most a moment for room, so the
  // end never hangs on a terminal that takes no more output.
  void WriteBriefly(std::string_view bytes);
  bool GaveUp() const { return gave_up_; }

 private:
  // What was deferred, then the bytes given.
  struct Pending {
    std::string_view deferred;
    std::string_view bytes;
    bool empty() const { return deferred.empty() && bytes.empty(); }
    std::size_t size() const { return deferred.size() + bytes.size(); }
  };
  Pending TakeDeferred(std::string_view bytes);
  // Writes what the terminal takes now; false when it is gone.
  bool WriteSome(Pending& pending);
  // Until there is room, a signal arrives or the time runs out (-1: none).
  void WaitForRoom(int timeout_ms);

  int shared_fd_;
  // A descriptor of our own on the same terminal, non-blocking without
  // changing the one the shell shares; -1 where none could be had, and the
  // shared one is made non-blocking for each write instead.
  int own_fd_;
  Interrupts& interrupts_;
  bool gave_up_ = false;
  // Deferred strings are short (a cursor shape, a keypad mode): a fixed
  // buffer, so deferring never allocates.
  std::array<char, 512> deferred_{};
  std::size_t deferred_size_ = 0;
};
