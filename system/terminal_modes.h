#pragma once

#include <termios.h>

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
