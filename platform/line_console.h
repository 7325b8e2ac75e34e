#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One line of answer as it came, without its end of line.
struct AnswerLine {
  std::string text;  // at most kLongestAnswer bytes
  bool cut = false;  // the line was longer and its rest was dropped
};

// What shows an answer after its question.
enum class AnswerEcho {
  // The terminal it is typed on, which the questions go to as well: its own
  // echo, or whatever shows the input in front of it (an editor's shell).
  kTerminal,
  // Typed on a terminal while the questions go elsewhere (a log): there the
  // question's line is only ended.
  kLineEnd,
  // Nothing typed it where anyone saw it (a pipe, a file): the dialogue
  // writes it after its question, so that a log reads as the dialogue was.
  kWritten,
};

// What the line-by-line dialogue needs of the machine where no form can be
// drawn: answers a line at a time, text out as lines.
class LineConsole {
 public:
  // Longer lines are kept to this much: no field takes a line that long.
  static constexpr std::size_t kLongestAnswer = 256;
  // Where the output's width is not known: a screen reader's line and an
  // old terminal's.
  static constexpr std::size_t kUsualLineWidth = 79;

  virtual ~LineConsole() = default;
  // The next line; nothing at the end of input, or when a signal came first
  // (the caller asks its interrupts which).
  virtual std::optional<AnswerLine> ReadLine() = 0;
  virtual void Write(std::string_view text) = 0;
  // Rings only where the output is a terminal.
  virtual void RingBell() = 0;
  virtual AnswerEcho Echo() const = 0;
  // The most columns a line may take on the output, at most kUsualLineWidth.
  virtual std::size_t LineWidth() const = 0;
};
