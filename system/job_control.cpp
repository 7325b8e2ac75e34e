#include "system/job_control.h"

#include <algorithm>
#include <utility>

#include "system/foreground.h"
#include "system/signals.h"
#include "system/terminfo_parameters.h"

JobControl::JobControl(int input_fd, int output_fd, Handover& handover, TerminalRenderer& renderer,
                       TerminalOutput& output, const TerminalCapabilities& capabilities)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      handover_(handover),
      renderer_(renderer),
      output_(output),
      capabilities_(capabilities) {
  LearnSize();
}

// Worked out while memory may still be had: the give-back needs the row
// starts and allocates nothing.
void JobControl::LearnSize() {
  size_ = ReadWindowSize(output_fd_);
  row_starts_.resize(static_cast<std::size_t>(std::max(size_.height, 1)));
  for (std::size_t row = 0; row < row_starts_.size(); ++row) {
    row_starts_[row] = WithNumbers(capabilities_.move_cursor, static_cast<int>(row), 0);
  }
}

// Whatever the terminal showed is no longer known.
void JobControl::RepaintAnew() {
  LearnSize();
  renderer_.Invalidate();
  notice_shown_ = false;
  repaint_due_ = true;
}

void JobControl::ActOnSignals() {
  if (TakeSuspendRequest()) Suspend();
  // Continued after a stop the program may not have seen (SIGSTOP): the
  // shell has put its own modes on the terminal meanwhile.
  if (TakeContinueRequest()) Resume();
  if (TakeResizeRequest()) Resize();
}

void JobControl::GiveBack() {
  handover_.GiveBack();
  owned_ = false;
}

void JobControl::Suspend() {
  GiveBack();
  StopUntilContinued();
  TakeContinueRequest();  // that continue was for this stop
  Resume();
}

// Only the foreground may have the terminal. Continued in the background
// (the shell's bg), the program stops as a background job that touches the
// terminal does, and the shell's fg continues it in the foreground.
void JobControl::Resume() {
  if (!InForeground(input_fd_)) {
    GiveBack();
    StopAsBackgroundJob();
    TakeContinueRequest();
    if (!InForeground(input_fd_)) return;  // nobody will bring it back: leave the terminal be
  }
  handover_.TakeOver();
  RepaintAnew();
  owned_ = true;
}

void JobControl::Resize() {
  const bool was_small = TooSmall();
  RepaintAnew();
  if (was_small) typed_hidden_ = true;
}

bool JobControl::TooSmall() const {
  return size_.height < kMinimumRows || size_.width < kMinimumColumns;
}

void JobControl::ShowSizeNotice() {
  if (notice_shown_) return;
  output_.Write(SizeNotice(capabilities_, size_, row_starts_));
  renderer_.Invalidate();
  notice_shown_ = true;
}

std::string SizeNotice(const TerminalCapabilities& capabilities, const WindowSize& size,
                       const std::vector<std::string>& row_starts) {
  std::string notice = "Please make the window at least 80x24.";
  notice.resize(
      std::min<std::size_t>(notice.size(), static_cast<std::size_t>(std::max(size.width - 1, 1))));
  std::string out = capabilities.plain + capabilities.grey_on_black + capabilities.clear_all;
  if (!capabilities.fills_with_colour && !capabilities.grey_on_black.empty()) {
    // The clear left the terminal's own background: blanks in ours instead,
    // short of the last cell, which would scroll some terminals.
    for (int row = 0; row < size.height && row < static_cast<int>(row_starts.size()); ++row) {
      const int blanks = row == size.height - 1 ? size.width - 1 : size.width;
      out += row_starts[static_cast<std::size_t>(row)] + std::string(std::max(blanks, 0), ' ');
    }
  }
  return out + row_starts.front() + notice + capabilities.cursor_off;
}
