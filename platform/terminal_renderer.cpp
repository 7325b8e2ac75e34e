#include "platform/terminal_renderer.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <utility>

#include "platform/cp437.h"

std::string CellGlyph(std::uint8_t code, bool utf8) {
  const char32_t glyph = Cp437Glyph(code);
  std::string out;
  if (utf8) {
    AppendUtf8(out, glyph);
  } else {
    out += glyph >= 32 && glyph < 127 ? static_cast<char>(glyph) : '?';
  }
  return out;
}

TerminalRenderer::TerminalRenderer(TerminalCapabilities capabilities)
    : capabilities_(std::move(capabilities)) {}

void TerminalRenderer::MoveTo(std::string& out, const Screen& screen, int row, int column) {
  if (row == row_ && column == column_) return;
  const std::string address = tiparm(capabilities_.move_cursor.c_str(), row - 1, column - 1);
  // A few cells to the right on the same row: writing what they already
  // show again is shorter than addressing the cursor.
  if (row == row_ && column_ > 0 && column > column_) {
    std::string over;
    for (int c = column_; c < column && over.size() < address.size(); ++c) {
      over += CellGlyph(screen.Cell(row, c), capabilities_.utf8);
    }
    if (over.size() < address.size()) {
      out += over;
      column_ = column;
      return;
    }
  }
  out += address;
  row_ = row;
  column_ = column;
}

std::string TerminalRenderer::Render(const Screen& screen, int terminal_rows,
                                     int terminal_columns) {
  // The console asks before every wait for a key; mostly nothing changed.
  if (valid_ && screen == shown_) return {};
  std::string out;
  bool force_all = false;
  if (!valid_) {
    out += capabilities_.plain + capabilities_.grey_on_black;
    row_ = column_ = 0;
    cursor_shown_ = -1;
    shown_ = Screen();
    const bool cleared = capabilities_.fills_with_colour && !capabilities_.clear_all.empty();
    if (cleared) {
      out += capabilities_.clear_all;
      row_ = column_ = 1;
    }
    // Without a clear that fills with our colours, every cell is drawn.
    force_all = !cleared;
    valid_ = true;
  }
  const int rows = std::min(terminal_rows, Screen::kRows);
  const int visible_columns = std::min(terminal_columns, Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= visible_columns; ++column) {
      const std::uint8_t code = screen.Cell(row, column);
      if (!force_all && code == shown_.Cell(row, column)) continue;
      // The last cell of the last line would scroll some terminals.
      if (row == terminal_rows && column == terminal_columns) continue;
      MoveTo(out, screen, row, column);
      out += CellGlyph(code, capabilities_.utf8);
      // After the last column the terminal's cursor is in no agreed place.
      column_ = column == terminal_columns ? 0 : column + 1;
    }
  }
  shown_ = screen;
  const int wanted = screen.CursorVisible() ? 1 : 0;
  if (wanted == 1 && screen.CursorRow() <= rows && screen.CursorColumn() <= visible_columns) {
    MoveTo(out, screen, screen.CursorRow(), screen.CursorColumn());
  }
  if (wanted != cursor_shown_) {
    out += wanted ? capabilities_.cursor_on : capabilities_.cursor_off;
    cursor_shown_ = wanted;
  }
  return out;
}

std::string TerminalRenderer::Restore() const {
  return capabilities_.plain + capabilities_.cursor_on;
}
