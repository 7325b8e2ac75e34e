#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "system/terminal_input.h"
#include "system/terminal_renderer.h"
#include "system/brief_writes.h"
#include "system/terminal_modes.h"
#include "system/terminal_output.h"
#include "system/terminal_string_pair.h"
#include "system/window_size.h"
#include "system/terminfo_entry.h"

// The real terminal, described by its terminfo entry (from ncursesw's
// library) and set up through termios; no curses screen is made. Keys are
// decoded by our own decoder and the screen is presented by our own
// renderer, which sends only what changed and keeps the colours set between
// updates. Every terminfo string goes out without its padding.
//
// Termination and Ctrl+Break are learnt from the interrupts alone; Ctrl+Z,
// a continue and a new window size are acted on where keys are taken or
// awaited, never while the screen is shown.
class TerminfoTerminal final : public Terminal {
 public:
  // The terminal is read from one descriptor and written to the other (the
  // same terminal both, as standard input and output are).
  TerminfoTerminal(Interrupts& interrupts, int input_fd, int output_fd);
  ~TerminfoTerminal() override;
  TerminfoTerminal(const TerminfoTerminal&) = delete;
  TerminfoTerminal& operator=(const TerminfoTerminal&) = delete;

  void Show(const Screen& screen) override;
  KeyEvent TakeKey() override;
  void WaitForInput(std::optional<std::chrono::milliseconds> timeout) override;
  void DiscardInput() override;
  void RingBell() override;
  std::size_t BytesTypedAhead() override;

 private:
  using Clock = std::chrono::steady_clock;

  void LearnRowStarts();
  void PlaceShellCursor(BriefWrites& out) const;
  void RepaintInOwnColours(BriefWrites& out) const;
  void GiveBack();
  void TakeOver();
  // Acts on Ctrl+Z, a continue and a change of window size.
  void HandleSignals();
  void Suspend();
  void Continued();
  void Resume();
  void Resize();
  bool TooSmall() const;
  void ShowSizeNotice();
  void ShowAsLines(const Screen& screen);
  bool KeysWaiting() const;
  // Draws the screen Show held back while keys were waiting.
  void ShowHeldScreen();
  // How long the wait may last: the rest of the Esc delay at most.
  int WaitMilliseconds(std::optional<std::chrono::milliseconds> timeout) const;
  // Reads one piece of what the keyboard has sent, once poll said it is there.
  void ReadInput();
  // Reads what has come, where it is time to.
  void ReadArrivedInput();
  // When the wait for the rest of what is held is over, and whether it is.
  Clock::time_point PartialKeyDeadline() const;
  bool PartialKeyOverdue() const;
  KeyEvent NextKey();
  // Keys typed while the form could not be seen are dropped; one still
  // serves to act on a Ctrl+Break.
  KeyEvent DropHiddenKeys();

  Interrupts& interrupts_;
  const int input_fd_;
  const int output_fd_;
  // In the order they are taken; each is given back by its own guard.
  TerminalOutput output_;
  TerminfoEntry terminfo_;
  TerminalCapabilities caps_;
  TerminalRenderer renderer_;
  TerminalInput input_;
  TerminalModes modes_;
  // Sent on taking over, never undone: the keypad in numeric mode, so the
  // terminal itself tells the arrows from the digits by NumLock.
  std::string keypad_numeric_;
  TerminalStringPair cursor_;         // hidden until the program shows it
  TerminalStringPair cursor_colour_;  // seen over the form's black, where terminfo can say so

  bool owned_ = true;  // false while the program is stopped or in the background
  bool notice_shown_ = false;
  bool drop_keys_ = false;    // the keys waiting were typed while the form was hidden
  bool input_ready_ = false;  // poll found the keyboard readable since the last read
  bool repaint_due_ = false;  // resized or resumed since the screen was last shown
  WindowSize size_;
  std::vector<std::string> row_starts_;  // the address of each row's first cell
  std::chrono::milliseconds escape_delay_;
  std::optional<Clock::time_point> partial_key_until_;  // the rest of a key is awaited
  Clock::time_point last_read_;                         // when a piece last came
  Screen last_screen_;              // the prompt goes below its last line in use
  bool last_screen_drawn_ = false;  // it went out to the terminal whole
  bool show_held_ = false;          // Show held it back while keys were waiting
  bool wait_skipped_ = true;        // the last wait returned without looking at the terminal
  int lines_shown_ = 0;             // rows written as lines before the screen was cleared
};

// The form needs this much of the window.
inline constexpr int kMinimumRows = 24;
inline constexpr int kMinimumColumns = 80;
