#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interrupts.h"

// The program cannot start on this terminal (its type is unknown, say).
struct StartupRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The steps of taking a terminal over, each undone by its own guard: when
// one step fails, the ones before it are given back and nothing else.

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

// Bytes gathered in a buffer of fixed size and written briefly, in pieces
// when they do not fit: for giving the terminal back, which allocates
// nothing.
class BriefWrites {
 public:
  explicit BriefWrites(TerminalOutput& output) : output_(output) {}
  ~BriefWrites() { Flush(); }
  BriefWrites(const BriefWrites&) = delete;
  BriefWrites& operator=(const BriefWrites&) = delete;
  void Add(std::string_view bytes);
  void Flush();

 private:
  TerminalOutput& output_;
  std::array<char, 8192> buffer_{};
  std::size_t used_ = 0;
};

// The terminal's modes while the program owns it: no echo, keys one by one,
// Ctrl+C and Ctrl+Z still signals, CR not turned into LF, and no XON/XOFF
// flow control (Ctrl+S would freeze the display).
class TerminalModes {
 public:
  explicit TerminalModes(int fd);
  ~TerminalModes() { GiveBack(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  // Saves the modes found unless they are saved already, and sets ours.
  void Take();
  // Puts the saved modes back, without waiting for output to drain.
  void GiveBack();

 private:
  int fd_;
  bool taken_ = false;
  termios saved_{};
};

// A terminal string sent when taking over and its counterpart when giving
// back: the hidden cursor, the cursor's colour.
class TerminalStringPair {
 public:
  TerminalStringPair(TerminalOutput& output, std::string on, std::string off);
  TerminalStringPair(TerminalOutput& output, std::pair<std::string, std::string> on_and_off)
      : TerminalStringPair(output, std::move(on_and_off.first), std::move(on_and_off.second)) {}
  ~TerminalStringPair() { GiveBack(); }
  TerminalStringPair(const TerminalStringPair&) = delete;
  TerminalStringPair& operator=(const TerminalStringPair&) = delete;
  void Take();
  void GiveBack();

 private:
  TerminalOutput& output_;
  std::string on_;
  std::string off_;
  bool taken_ = false;
};

// The window's size as the terminal reports it; terminfo's when it does not.
struct WindowSize {
  int height = 24;  // rows
  int width = 80;   // columns
};
WindowSize ReadWindowSize(int fd);
// The program's process group holds the terminal (it is not in the background).
bool InForeground(int fd);
