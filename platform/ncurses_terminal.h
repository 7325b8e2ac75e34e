#pragma once

#include <stdexcept>
#include <string>

#include "platform/screen.h"
#include "platform/terminal.h"

struct screen;

// The program cannot start on this terminal (its type is unknown, say).
struct StartupRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The real terminal, through ncursesw. Stays on the normal screen, so what
// the program leaves there is still visible after it ends.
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
  void DrawCell(int row, int column, std::uint8_t code);
  void PlaceShellCursor();

  struct screen* screen_ = nullptr;
  Screen shown_;
  bool full_redraw_ = true;
  bool utf8_ = false;
  int cursor_state_ = -1;   // what curs_set last set
  int saved_cursor_ = -1;   // the visibility the terminal had before us
  int last_used_row_ = 0;   // rows below this are blank in the model
};
