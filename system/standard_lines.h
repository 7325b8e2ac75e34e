#pragma once

#include <termios.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_console.h"

// Standard input and output as the line-by-line dialogue uses them. On a
// terminal, the terminal's own line editing takes the answer (canonical
// mode, erase and kill, Ctrl+C as a signal) while the dialogue runs, its
// echo left as it was found (an editor's shell shows the input itself); the
// modes found are put back at every end and while Ctrl+Z stops the
// program. Reads wait beside the signal wake-up pipe, so a signal ends the
// wait; a signal guard must be in place.
class StandardLines final : public LineConsole {
 public:
  StandardLines(int in_fd, int out_fd);
  ~StandardLines() override;
  StandardLines(const StandardLines&) = delete;
  StandardLines& operator=(const StandardLines&) = delete;

  std::optional<AnswerLine> ReadLine() override;
  void Write(std::string_view text) override;
  void RingBell() override;
  AnswerEcho Echo() const override;
  std::size_t LineWidth() const override { return line_width_; }

 private:
  // Waits for input or a signal and reads what has come.
  void Fill();
  void TakeLineModes();
  void GiveBackModes();
  void Suspend();
  void WriteAll(std::string_view text);

  int in_fd_;
  int out_fd_;
  bool in_is_terminal_;
  bool out_is_terminal_;
  std::size_t line_width_;
  std::optional<termios> saved_;  // the modes found, while ours are set
  std::string pending_;           // read and not yet taken, at most one piece
  bool ended_ = false;
  std::string open_line_;  // written since the last line end: asked again after Ctrl+Z
  // SIGPIPE as it was: a reader gone ends the run as that signal once the
  // modes are back, not at once with them left as ours.
  struct sigaction pipe_action_ {};
};
