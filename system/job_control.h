#pragma once

#include <string>
#include <utility>
#include <vector>

#include "system/terminal_output.h"
#include "system/terminal_renderer.h"
#include "system/window_size.h"

// The form needs this much of the window.
inline constexpr int kMinimumRows = 24;
inline constexpr int kMinimumColumns = 80;

// What job control asks of the terminal when the program stops and when it
// goes on.
class Handover {
 public:
  virtual ~Handover() = default;
  virtual void GiveBack() = 0;
  virtual void TakeOver() = 0;
};

// Stop, resume and resize, acted on where keys are taken or awaited, never
// while the screen is shown: whether the program has the terminal, the
// window's size (and each row's cursor address), and the notice a window
// too small for the form shows instead of it.
class JobControl {
 public:
  JobControl(int input_fd, int output_fd, Handover& handover, TerminalRenderer& renderer,
             TerminalOutput& output, const TerminalCapabilities& capabilities);

  // Acts on Ctrl+Z, a continue and a change of window size.
  void ActOnSignals();
  // False while the program is stopped or in the background.
  bool Owned() const { return owned_; }
  // Gives the terminal back, for good or until the program goes on.
  void GiveBack();

  const WindowSize& Size() const { return size_; }
  // The address of each row's first cell: the give-back allocates nothing.
  const std::vector<std::string>& RowStarts() const { return row_starts_; }
  bool TooSmall() const;
  // The keys waiting were typed while the form could not be seen: too
  // small a window now, or when they were typed.
  bool FormHidden() const { return TooSmall() || typed_hidden_; }
  void HiddenKeysDropped() {
    if (!TooSmall()) typed_hidden_ = false;
  }
  // Resized or resumed since the screen was last shown; true once.
  bool RepaintDue() const { return repaint_due_; }
  bool TakeRepaintDue() { return std::exchange(repaint_due_, false); }
  // Too small a window shows a notice instead of the form, once.
  void ShowSizeNotice();

 private:
  void Suspend();
  void Resume();
  void Resize();
  void LearnSize();
  void RepaintAnew();

  const int input_fd_;
  const int output_fd_;
  Handover& handover_;
  TerminalRenderer& renderer_;
  TerminalOutput& output_;
  const TerminalCapabilities& capabilities_;
  bool owned_ = true;
  bool typed_hidden_ = false;
  bool repaint_due_ = false;
  bool notice_shown_ = false;
  WindowSize size_;
  std::vector<std::string> row_starts_;
};

// The notice's bytes, in the form's colours, for a window of that size.
std::string SizeNotice(const TerminalCapabilities& capabilities, const WindowSize& size,
                       const std::vector<std::string>& row_starts);
