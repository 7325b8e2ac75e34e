#include "system/terminal_renderer.h"

#include <algorithm>
#include <utility>

#include "protocol/cp437.h"
#include "system/terminfo_parameters.h"

namespace {
// The first cell where the two differ; their size where none does.
std::size_t FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
}

// The last cell where the two differ; one does.
std::size_t LastDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto last = std::mismatch(a.rbegin(), a.rend(), b.rbegin()).first;
  return static_cast<std::size_t>(a.rend() - last) - 1;
}

// The first and the last of the row's first `width` columns that differ;
// nothing when none does.
std::optional<std::pair<int, int>> ChangedColumns(std::span<const std::uint8_t> now,
                                                  std::span<const std::uint8_t> before, int width) {
  const auto cells = now.first(static_cast<std::size_t>(width));
  const auto shown = before.first(static_cast<std::size_t>(width));
  const std::size_t first = FirstDifference(cells, shown);
  if (first == cells.size()) return std::nullopt;
  const std::size_t last = LastDifference(cells, shown);
  return std::pair<int, int>(static_cast<int>(first) + 1, static_cast<int>(last) + 1);
}

// How many of the cells from the first on go out as their own byte: code
// page 437 is ASCII from blank to tilde, in UTF-8 too.
std::size_t AsciiLength(std::span<const std::uint8_t> cells) {
  const auto end =
      std::ranges::find_if(cells, [](std::uint8_t code) { return code < 0x20 || code >= 0x7f; });
  return static_cast<std::size_t>(end - cells.begin());
}

// From the first column of either span to the last of either.
Screen::Columns Hull(const std::array<Screen::Columns, 2>& spans) {
  Screen::Columns hull;
  for (const Screen::Columns& span : spans) {
    if (span.Empty()) continue;
    hull = {std::min(hull.first, span.first), std::max(hull.last, span.last)};
  }
  return hull;
}
}  // namespace

std::string_view CellGlyph(std::uint8_t code, bool utf8) {
  return utf8 ? Cp437GlyphUtf8(code) : Cp437GlyphAscii(code);
}

TerminalRenderer::TerminalRenderer(TerminalCapabilities capabilities)
    : capabilities_(std::move(capabilities)), addressing_(capabilities_.move_cursor) {
  // Filled in by the library once, while memory may still be had; any
  // count that comes out empty leaves the rows to be drawn blank by blank.
  if (capabilities_.erase_cells.empty()) return;
  for (int cells = 1; cells <= Screen::kColumns; ++cells) {
    std::string erase = WithNumbers(capabilities_.erase_cells, cells);
    if (erase.empty()) {
      erasures_.clear();
      return;
    }
    erasures_.push_back(std::move(erase));
  }
}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (cursor_at_ && cursor_at_->row == row && cursor_at_->column == column) return;
  // Without an address for the cell (a broken entry) only writing over the
  // cells on the way gets there.
  const std::string_view address = addressing_.At(row - 1, column - 1);
  const auto shorter = [&](const std::string& over) {
    return address.empty() || over.size() < address.size();
  };
  // A few cells to the right on the same row: writing what they already
  // show again is shorter than addressing the cursor.
  if (cursor_at_ && cursor_at_->row == row && column > cursor_at_->column) {
    std::string over;
    for (int c = cursor_at_->column; c < column && shorter(over); ++c) {
      over += CellGlyph(back_.Cell(row, c), capabilities_.utf8);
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
bool TerminalRenderer::StartAfresh(std::string& out, Frame frame) {
  out += capabilities_.plain + capabilities_.grey_on_black;
  cursor_at_.reset();
  cursor_shown_.reset();
  front_.fill(' ');
  valid_ = true;
  if (capabilities_.clear_all.empty()) return true;
  out += capabilities_.clear_all;
  cursor_at_ = CellPlace{1, 1};
  // Without colours the terminal's blanks are the form's.
  if (capabilities_.fills_with_colour || capabilities_.grey_on_black.empty()) return false;
  return !EraseInOurColours(out, frame);
}

// Where the terminal erases in the colours set, each row of the form is
// erased in ours (a dozen bytes) instead of written blank by blank; the
// last cell of the last line is left as drawing every cell leaves it.
bool TerminalRenderer::EraseInOurColours(std::string& out, Frame frame) {
  if (erasures_.empty()) return false;
  const int rows = std::min(frame.rows, Screen::kRows);
  const int columns = std::min(frame.columns, Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    const bool last_cell = row == frame.rows && columns == frame.columns;
    const int cells = columns - (last_cell ? 1 : 0);
    if (cells <= 0) continue;
    out += addressing_.At(row - 1, 0);
    out += erasures_[static_cast<std::size_t>(cells - 1)];
  }
  cursor_at_.reset();
  return true;
}

void TerminalRenderer::DrawChangedCells(std::string& out, int terminal_rows, int terminal_columns,
                                        bool every_cell) {
  const int visible_rows = std::min(terminal_rows, Screen::kRows);
  const int visible_columns = std::min(terminal_columns, Screen::kColumns);
  for (int row = 1; row <= visible_rows; ++row) {
    // A changed row is looked at only from its first changed cell to its
    // last.
    const auto spans = back_.PrintedSpans(row, drawn_mark_);
    std::optional<std::pair<int, int>> changed;
    if (every_cell) {
      changed = std::pair(1, visible_columns);
    } else {
      changed = ChangedColumns(back_.RowCells(row), FrontRow(row), visible_columns);
    }
    const Screen::Columns printed = Hull(spans);
    if (!printed.Empty() && printed.first <= visible_columns) {
      const int last_printed = std::min(printed.last, visible_columns);
      changed = changed ? std::pair(std::min(changed->first, printed.first),
                                    std::max(changed->second, last_printed))
                        : std::pair(printed.first, last_printed);
    }
    if (changed) {
      DrawRow(out, {row, changed->first, changed->second}, spans,
              {terminal_rows, terminal_columns, every_cell});
    }
  }
}

// The cells of one changed stretch that differ from what the terminal
// shows or belong to a printed value; those next to each other go out as
// one run, the cursor addressed once for it.
void TerminalRenderer::DrawRow(std::string& out, Stretch stretch,
                               const std::array<Screen::Columns, 2>& printed, Frame frame) {
  const int row = stretch.row;
  const auto cells = back_.RowCells(row);
  const auto shown = FrontRow(row);
  const auto wanted = [&](int column) {
    const auto cell = static_cast<std::size_t>(column - 1);
    const bool differs = frame.every_cell || printed[0].Holds(column) || printed[1].Holds(column) ||
                         cells[cell] != shown[cell];
    // The last cell of the last line would scroll some terminals.
    return differs && !(row == frame.rows && column == frame.columns);
  };
  for (int column = stretch.first; column <= stretch.last; ++column) {
    if (!wanted(column)) continue;
    if (!cursor_at_ || cursor_at_->row != row || cursor_at_->column != column) {
      MoveTo(out, row, column);
    }
    // Where the move found no address the cursor's place is not known, and
    // the next cell is moved to again.
    int last = column;
    if (cursor_at_ && frame.every_cell) {
      last = row == frame.rows && stretch.last == frame.columns ? stretch.last - 1 : stretch.last;
    } else if (cursor_at_) {
      while (last < stretch.last && wanted(last + 1)) ++last;
    }
    AddGlyphs(out, cells.subspan(static_cast<std::size_t>(column - 1),
                                 static_cast<std::size_t>(last - column + 1)));
    // After the last column the terminal's cursor is in no agreed place.
    if (last == frame.columns) {
      cursor_at_.reset();
    } else if (cursor_at_) {
      cursor_at_->column = last + 1;
    }
    column = last;
  }
}

void TerminalRenderer::AddGlyphs(std::string& out, std::span<const std::uint8_t> cells) const {
  while (!cells.empty()) {
    const std::size_t ascii = AsciiLength(cells);
    out.append(reinterpret_cast<const char*>(cells.data()), ascii);
    cells = cells.subspan(ascii);
    if (cells.empty()) break;
    out += CellGlyph(cells.front(), capabilities_.utf8);
    cells = cells.subspan(1);
  }
}

void TerminalRenderer::PlaceCursor(std::string& out, int terminal_rows, int terminal_columns) {
  const Screen& screen = back_;
  const bool fits = screen.CursorRow() <= std::min(terminal_rows, Screen::kRows) &&
                    screen.CursorColumn() <= std::min(terminal_columns, Screen::kColumns);
  if (screen.CursorVisible() && fits) {
    MoveTo(out, screen.CursorRow(), screen.CursorColumn());
  }
}

void TerminalRenderer::ShowOrHideCursor(std::string& out) {
  const bool wanted = back_.CursorVisible();
  if (cursor_shown_ == wanted) return;
  out += wanted ? capabilities_.cursor_on : capabilities_.cursor_off;
  cursor_shown_ = wanted;
}

bool TerminalRenderer::UpToDate() const {
  if (!valid_ || drawn_mark_ != back_.LatestMark() || cursor_shown_ != back_.CursorVisible()) {
    return false;
  }
  if (back_.CursorVisible() && (!cursor_at_ || cursor_at_->row != back_.CursorRow() ||
                                cursor_at_->column != back_.CursorColumn())) {
    return false;
  }
  return std::ranges::equal(front_, back_.Cells());
}

std::string TerminalRenderer::Render(int terminal_rows, int terminal_columns) {
  std::string out;
  const bool every_cell = !valid_ && StartAfresh(out, {terminal_rows, terminal_columns, false});
  // Grown once, not doubled a dozen times over the frame's cells.
  if (every_cell) out.reserve(out.size() + std::size_t{Screen::kRows} * Screen::kColumns);
  DrawChangedCells(out, terminal_rows, terminal_columns, every_cell);
  PlaceCursor(out, terminal_rows, terminal_columns);
  ShowOrHideCursor(out);
  // Only once the bytes are had: a frame that memory ran short for leaves
  // the terminal's cells as they were.
  std::ranges::copy(back_.Cells(), front_.begin());
  drawn_mark_ = back_.LatestMark();
  return out;
}

std::string TerminalRenderer::Restore() const {
  // Without sgr0 only op takes our colours away again.
  const std::string& normal =
      capabilities_.plain.empty() ? capabilities_.original_colours : capabilities_.plain;
  return normal + capabilities_.cursor_on;
}
