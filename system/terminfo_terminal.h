#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/interrupts.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "system/cursor_colour.h"
#include "system/give_back_painter.h"
#include "system/job_control.h"
#include "system/key_reader.h"
#include "system/startup_lines.h"
#include "system/steady_clock.h"
#include "system/terminal_modes.h"
#include "system/terminal_output.h"
#include "system/terminal_renderer.h"
#include "system/terminal_string_pair.h"
#include "system/terminfo_entry.h"

// The real terminal, described by its terminfo entry (from ncursesw's
// library) and set up through termios; no curses screen is made. Its rooms
// are put together here: the key reader with its deadlines, job control
// (stop, resume, resize, the too-small notice), the renderer with the one
// copy of the screen, the start-up lines and the give-back's painter.
// Every terminfo string goes out without its padding.
//
// Termination and Ctrl+Break are learnt from the interrupts alone; Ctrl+Z,
// a continue and a new window size are acted on where keys are taken or
// awaited, never while the screen is shown.
class TerminfoTerminal final : public Terminal, private Handover {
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
  // What the terminal gets back at the end and on Ctrl+Z, and ours again
  // after a resume.
  void GiveBack() override;
  void TakeOver() override;
  // Draws the screen kept last, unless keys are waiting: those are taken
  // first, and the screen drawn once for all of them.
  void Present();
  void ShowHeldScreen();

  Interrupts& interrupts_;
  SteadyClock clock_;
  // In the order they are taken; each is given back by its own guard.
  TerminalOutput output_;
  TerminfoEntry terminfo_;
  TerminalCapabilities caps_;
  TerminalRenderer renderer_;
  KeyReader keys_;
  TerminalModes modes_;
  // Sent on taking over, never undone: the keypad in numeric mode, so the
  // terminal itself tells the arrows from the digits by NumLock.
  std::string keypad_numeric_;
  TerminalStringPair cursor_;   // hidden until the program shows it
  CursorColour cursor_colour_;  // seen over the form's black, where the terminal names its own
  JobControl job_;
  StartupLines lines_;
  GiveBackPainter painter_;
  bool held_ = false;  // the screen kept last waits for the keys read to be taken
};
