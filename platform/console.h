#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/key_event.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/tone_queue.h"

// The console operations the program calls. Writes go to the screen model;
// the terminal is brought up to date once before each wait for a key.
class ConsoleServices final : public RunTimeConsole {
 public:
  ConsoleServices(Terminal& terminal, Clock& clock, Interrupts& interrupts);

  void MoveCursor(int row, int column);
  void WriteText(std::string_view text);
  // Bytes from a file, drawn as glyphs: they never act as control codes.
  void WriteGlyphs(std::string_view bytes);
  void EndLine();
  void TabTo(int column);
  void ClearScreen();
  void SetCursorVisible(int value) override;
  int ReadCell(int row, int column);
  // The oldest waiting key press, or none.
  KeyEvent PollKey();
  // Blocks until a key may be waiting (or a tone is due); never spins.
  void WaitForKey();
  void Beep();

  void Present() override;
  void DrainTones() override;
  void DiscardInput() override;
  // Ends the run at once when a termination signal has arrived.
  void CheckTermination() override;
  Screen& screen() override { return screen_; }
  const Screen& screen() const { return screen_; }

 private:
  Terminal& terminal_;
  Clock& clock_;
  Interrupts& interrupts_;
  Screen screen_;
  ToneQueue tones_;
  bool flooded_ = false;  // tones are dropped until the keys typed ahead run out
};
