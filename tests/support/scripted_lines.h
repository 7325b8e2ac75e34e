#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_console.h"
#include "tests/support/fake_interrupts.h"

// Answers in, text out, for the questions asked line by line. Markers in
// the answers stand for a signal that comes instead of a line.
struct ScriptedLines final : LineConsole {
  static constexpr const char* kBreak = "<Ctrl+C>";
  static constexpr const char* kTerminate = "<SIGTERM>";

  std::optional<AnswerLine> ReadLine() override {
    if (answers.empty()) return std::nullopt;
    std::string answer = answers.front();
    answers.pop_front();
    ++lines_read;
    if (answer == kBreak) interrupts.break_pending = true;
    if (answer == kTerminate) interrupts.termination_signal = 15;
    if (interrupts.break_pending || interrupts.termination_signal != 0) return std::nullopt;
    if (before_line) before_line(lines_read);
    AnswerLine line;
    line.cut = answer.size() > kLongestAnswer;
    line.text = answer.substr(0, kLongestAnswer);
    return line;
  }
  void Write(std::string_view text) override { transcript += text; }
  void RingBell() override { ++bells; }
  AnswerEcho Echo() const override { return echo; }
  std::size_t LineWidth() const override { return width; }

  std::deque<std::string> answers;
  std::string transcript;
  int bells = 0;
  AnswerEcho echo = AnswerEcho::kLineEnd;
  std::size_t width = kUsualLineWidth;
  int lines_read = 0;
  std::function<void(int)> before_line;  // with the number of the line about to be taken
  FakeInterrupts interrupts;
};
