#include "system/terminal_renderer.h"

#include <algorithm>
#include <utility>

#include "protocol/cp437.h"
#include "system/terminfo_parameters.h"

namespace {
// The first and the last of the row's first `width` columns that differ;
// nothing when none does.
std::optional<std::pair<int, int>> ChangedColumns(const Screen& now, const Screen& before, int row,
                                                  int width) {
  const auto cells = now.RowCells(row).first(static_cast<std::size_t>(width));
  const auto shown = before.RowCells(row).first(static_cast<std::size_t>(width));
  if (std::ranges::equal(cells, shown)) return std::nullopt;
  std::size_t first = 0;
  while (cells[first] == shown[first]) ++first;
  std::size_t last = cells.size() - 1;
  while (cells[last] == shown[last]) --last;
  return std::pair<int, int>(static_cast<int>(first) + 1, static_cast<int>(last) + 1);
}
}  // namespace

std::string_view CellGlyph(std::uint8_t code, bool utf8) {
  return utf8 ? Cp437GlyphUtf8(code) : Cp437GlyphAscii(code);
}

TerminalRenderer::TerminalRenderer(TerminalCapabilities capabilities)
    : capabilities_(std::move(capabilities)), addressing_(capabilities_.move_cursor) {}

void TerminalRenderer::MoveTo(std::string& out, const Screen& screen, int row, int column) {
  if (cursor_at_ && cursor_at_->row == row && cursor_at_->column == column) return;
  // Without an address for the cell (a broken entry) only writing over the
  // cells on the way gets there.
  const std::string address = addressing_.At(row - 1, column - 1);
  const auto shorter = [&](const std::string& over) {
    return address.empty() || over.size() < address.size();
  };
  // A few cells to the right on the same row: writing what they already
  // show again is shorter than addressing the cursor.
  if (cursor_at_ && cursor_at_->row == row && column > cursor_at_->column) {
    std::string over;
    for (int c = cursor_at_->column; c < column && shorter(over); ++c) {
      over += CellGlyph(screen.Cell(row, c), capabilities_.utf8);
    }
    if (shorter(over)) {
      out += over;
      cursor_at_->column = column;
      return;
    }
  }
  if (address.empty()) {
    cursor_at_.reset();
    return;
  }
  out += address;
  cursor_at_ = CellPlace{row, column};
}

// After a resize, a resume or at the start nothing of the terminal's
// content is known: set our colours and clear the whole window, whatever
// its size. True when every cell of the form must be drawn as well: the
// clear left blanks in the terminal's own background, not in ours, or
// there is no clear.
bool TerminalRenderer::StartAfresh(std::string& out) {
  out += capabilities_.plain + capabilities_.grey_on_black;
  cursor_at_.reset();
  cursor_shown_.reset();
  shown_ = Screen();
  valid_ = true;
  if (capabilities_.clear_all.empty()) return true;
  out += capabilities_.clear_all;
  cursor_at_ = CellPlace{1, 1};
  // Without colours the terminal's blanks are the form's.
  return !capabilities_.fills_with_colour && !capabilities_.grey_on_black.empty();
}

void TerminalRenderer::DrawChangedCells(std::string& out, const Screen& screen, int terminal_rows,
                                        int terminal_columns, bool every_cell) {
  const int visible_rows = std::min(terminal_rows, Screen::kRows);
  const int visible_columns = std::min(terminal_columns, Screen::kColumns);
  for (int row = 1; row <= visible_rows; ++row) {
    // A present mostly changes one row or none: the rows the terminal shows
    // already are passed over whole, and a changed one looked at only from
    // its first changed cell to its last.
    const auto printed = screen.PrintedColumns(row, drawn_mark_);
    auto changed = every_cell ? std::pair<int, int>(1, visible_columns)
                              : ChangedColumns(screen, shown_, row, visible_columns);
    if (printed.first <= printed.second && printed.first <= visible_columns) {
      const int last_printed = std::min(printed.second, visible_columns);
      changed = changed ? std::pair(std::min(changed->first, printed.first),
                                    std::max(changed->second, last_printed))
                        : std::pair(printed.first, last_printed);
    }
    if (!changed) continue;
    const auto cells = screen.RowCells(row);
    const auto shown = shown_.RowCells(row);
    for (int column = changed->first; column <= changed->second; ++column) {
      const std::uint8_t code = cells[static_cast<std::size_t>(column - 1)];
      const bool marked = screen.Printed(row, column, drawn_mark_);
      if (!every_cell && !marked && code == shown[static_cast<std::size_t>(column - 1)]) continue;
      // The last cell of the last line would scroll some terminals.
      if (row == terminal_rows && column == terminal_columns) continue;
      MoveTo(out, screen, row, column);
      if (code >= 0x20 && code < 0x7f) {
        out += static_cast<char>(code);  // code page 437 is ASCII there, in UTF-8 too
      } else {
        out += CellGlyph(code, capabilities_.utf8);
      }
      // After the last column the terminal's cursor is in no agreed place.
      if (column == terminal_columns) {
        cursor_at_.reset();
      } else if (cursor_at_) {
        cursor_at_->column = column + 1;
      }
    }
  }
  shown_ = screen;
  drawn_mark_ = screen.LatestMark();
}

void TerminalRenderer::PlaceCursor(std::string& out, const Screen& screen, int terminal_rows,
                                   int terminal_columns) {
  const bool fits = screen.CursorRow() <= std::min(terminal_rows, Screen::kRows) &&
                    screen.CursorColumn() <= std::min(terminal_columns, Screen::kColumns);
  if (screen.CursorVisible() && fits) {
    MoveTo(out, screen, screen.CursorRow(), screen.CursorColumn());
  }
}

void TerminalRenderer::ShowOrHideCursor(std::string& out, const Screen& screen) {
  const bool wanted = screen.CursorVisible();
  if (cursor_shown_ == wanted) return;
  out += wanted ? capabilities_.cursor_on : capabilities_.cursor_off;
  cursor_shown_ = wanted;
}

std::string TerminalRenderer::Render(const Screen& screen, int terminal_rows,
                                     int terminal_columns) {
  // The console asks before every wait for a key; mostly nothing changed.
  if (valid_ && screen == shown_ && screen.LatestMark() == drawn_mark_) return {};
  std::string out;
  const bool every_cell = !valid_ && StartAfresh(out);
  DrawChangedCells(out, screen, terminal_rows, terminal_columns, every_cell);
  PlaceCursor(out, screen, terminal_rows, terminal_columns);
  ShowOrHideCursor(out, screen);
  return out;
}

std::string TerminalRenderer::Restore() const {
  // Without sgr0 only op takes our colours away again.
  const std::string& normal =
      capabilities_.plain.empty() ? capabilities_.original_colours : capabilities_.plain;
  return normal + capabilities_.cursor_on;
}
