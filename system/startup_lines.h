#pragma once

#include <string>

#include "platform/screen.h"

// Before the program has cleared the screen (a report from start-up), what
// it wrote goes out as lines where the shell's cursor is, and the shell's
// screen above stays as it was.
class StartupLines {
 public:
  explicit StartupLines(bool utf8) : utf8_(utf8) {}
  // The rows written since the last call, as lines; empty when none was.
  std::string Lines(const Screen& screen);
  // How many rows have gone out as lines.
  int Shown() const { return shown_; }

 private:
  bool utf8_;
  int shown_ = 0;
};
