#pragma once

#include <string>
#include <vector>

#include "platform/screen.h"
#include "system/brief_writes.h"
#include "system/terminal_renderer.h"
#include "system/window_size.h"

// What the window is left showing when the terminal is given back, at the
// end and on Ctrl+Z.
struct GiveBackScene {
  const Screen& screen;  // the last the program showed
  bool drawn;            // it went out to the terminal whole
  WindowSize size;
  const std::vector<std::string>& row_starts;  // each row's first cell
  bool too_small;                              // the window showed the size notice
  int lines_shown;                             // rows written as start-up lines
};

// Paints the give-back: no cell keeps the form's colours, and the shell's
// prompt comes just below what the program left. Allocates nothing: the
// give-back works with memory exhausted, in a destructor.
class GiveBackPainter {
 public:
  explicit GiveBackPainter(const TerminalCapabilities& capabilities)
      : capabilities_(capabilities) {}
  void Paint(BriefWrites& out, const GiveBackScene& scene) const;

 private:
  void RepaintInOwnColours(BriefWrites& out, const GiveBackScene& scene) const;
  static void PlaceShellCursor(BriefWrites& out, const GiveBackScene& scene);

  const TerminalCapabilities& capabilities_;
};
