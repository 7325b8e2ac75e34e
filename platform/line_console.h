#pragma once

#include <optional>
#include <string>
#include <string_view>

// One line of answer as it came, without its end of line.
struct AnswerLine {
  std::string text;  // at most kLongestAnswer bytes
  bool cut = false;  // the line was longer and its rest was dropped
};

// What the line-by-line dialogue needs of the machine where no form can be
// drawn: answers a line at a time, text out as lines.
class LineConsole {
 public:
  // Longer lines are kept to this much: no field takes a line that long.
  static constexpr std::size_t kLongestAnswer = 256;

  virtual ~LineConsole() = default;
  // The next line; nothing at the end of input, or when a signal came first
  // (the caller asks its interrupts which).
  virtual std::optional<AnswerLine> ReadLine() = 0;
  virtual void Write(std::string_view text) = 0;
  // Rings only where the output is a terminal.
  virtual void RingBell() = 0;
  // The answers are echoed by the terminal's own line editing; elsewhere
  // nothing shows them.
  virtual bool Echoes() const = 0;
};
