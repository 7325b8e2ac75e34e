#pragma once

#include <string>
#include <utility>

#include "system/terminal_output.h"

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
