#include "system/give_back_painter.h"

#include <algorithm>

void GiveBackPainter::Paint(BriefWrites& out, const GiveBackScene& scene) const {
  RepaintInOwnColours(out, scene);
  PlaceShellCursor(out, scene);
}

// Every row of the window again, what the form left there in the
// terminal's own colours and the rest of the row cleared in them. Rows are
// cleared one by one, never the whole screen at once, which some
// terminals (tmux, VTE) would keep in their history.
void GiveBackPainter::RepaintInOwnColours(BriefWrites& out, const GiveBackScene& scene) const {
  // Without colours the terminal's own are the form's, unless the last
  // frame never went out (memory ran short for it).
  if (!scene.screen.Cleared() || (capabilities_.grey_on_black.empty() && scene.drawn)) return;
  const int height = scene.size.height;
  const int width = scene.size.width;
  const int columns = std::min(width, Screen::kColumns);
  for (int row = 0; row < height && row < static_cast<int>(scene.row_starts.size()); ++row) {
    const bool last_row = row == height - 1;
    out.Add(scene.row_starts[static_cast<std::size_t>(row)]);
    std::size_t written = 0;
    if (row < Screen::kRows && !scene.too_small) {
      auto cells = scene.screen.UsedCells(row + 1);
      // The last cell of the last line would scroll some terminals.
      cells = cells.first(std::min<std::size_t>(cells.size(), columns - (last_row ? 1 : 0)));
      for (const std::uint8_t code : cells) out.Add(CellGlyph(code, capabilities_.utf8));
      written = cells.size();
    }
    // A row written to its last column is whole; an erase there would take
    // its last cell.
    if (written == static_cast<std::size_t>(width)) continue;
    if (!capabilities_.clear_line.empty()) {
      out.Add(capabilities_.clear_line);
      continue;
    }
    for (std::size_t column = written + (last_row ? 1 : 0);
         column < static_cast<std::size_t>(width); ++column) {
      out.Add(" ");
    }
  }
}

// The shell's prompt belongs just below what the program left on the screen.
void GiveBackPainter::PlaceShellCursor(BriefWrites& out, const GiveBackScene& scene) {
  if (!scene.screen.Cleared()) {
    if (scene.lines_shown > 0) out.Add("\r\n");
    return;
  }
  const int last_used_row = scene.screen.LastUsedRow();
  const int row = std::min(last_used_row, static_cast<int>(scene.row_starts.size()) - 1);
  if (row < 0) return;
  out.Add(scene.row_starts[static_cast<std::size_t>(row)]);
  if (row < last_used_row) out.Add("\r\n");
}
