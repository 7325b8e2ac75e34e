#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminal_renderer.h"

struct screen;

// The program cannot start on this terminal (its type is unknown, say).
struct StartupRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The real terminal. ncursesw sets the terminal's modes, reads terminfo and
// decodes keys; the screen is presented by our own renderer, which sends
// only what changed and keeps the colours set between updates.
class NcursesTerminal final : public Terminal {
 public:
  NcursesTerminal();
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  void Show(const Screen& screen) override;
  std::string TakeKey() override;
  void WaitForInput(std::optional<std::chrono::milliseconds> timeout) override;
  void DiscardInput() override;
  void RingBell() override;

 private:
  void PlaceShellCursor() const;
  void GiveBack();
  void TakeOver();
  // Acts on Ctrl+Z, a continue and a change of window size.
  void HandleSignals();
  void Suspend();
  void Resize();
  void ShowSizeNotice();
  void ShowAsLines(const Screen& screen);

  struct screen* screen_ = nullptr;
  TerminalCapabilities caps_;
  TerminalRenderer renderer_;
  bool notice_shown_ = false;
  Screen last_screen_;   // the prompt goes below its last line in use
  int lines_shown_ = 0;  // rows written as lines before the screen was cleared
};

// The form needs this much of the window.
inline constexpr int kMinimumRows = 24;
inline constexpr int kMinimumColumns = 80;

// Writes all the bytes to standard output, whatever signals arrive.
void WriteToTerminal(std::string_view bytes);
