/*
 * Keeps the screen as a grid of character codes with a cursor that stays within rows 1 to 25 and
 * columns 1 to 80. Text is split into control codes, which act on the cursor or the grid, and
 * glyphs, which are stored one by one and carry the cursor on. Line ends, wrapping and tabs all
 * meet in one line-advance step, the only one that scrolls. Marks of printed values are numbered
 * in rising order and kept apart from the cells, so a reader can ask what was marked after a
 * number it remembers.
 */
#include "platform/screen.h"

#include <algorithm>

using namespace console_code;

namespace {
constexpr std::uint8_t kBlank = 32;
}  // namespace

Screen::Screen() {
  // Not done through Clear, which would also set cleared_.
  cells_.fill(kBlank);
}

bool Screen::operator==(const Screen& other) const {
  return row_ == other.row_ && column_ == other.column_ &&
         cursor_visible_ == other.cursor_visible_ && cleared_ == other.cleared_ &&
         cells_ == other.cells_;
}

bool Screen::MoveCursor(int row, int column) {
  if (!InRange(row, column)) return false;
  if (row == row_ && column == column_) return true;
  row_ = row;
  column_ = column;
  return true;
}

void Screen::SetCursorVisible(int value) {
  if (cursor_visible_ == (value != 0)) return;
  cursor_visible_ = value != 0;
}

int Screen::WriteText(std::string_view text) {
  // A text that fits on one line but not in the rest of this one starts on
  // the next line instead of being split. Control codes take no cell.
  const auto length = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return !IsConsoleControlCode(static_cast<std::uint8_t>(c));
  }));
  // At column 75 a text of 6 ends at 80 and stays; one of 7 would end at 81 and moves down. A text
  // over 80 long starts where the cursor is and wraps.
  if (length <= kColumns && column_ + length - 1 > kColumns) NextLine();
  int bells = 0;
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (IsConsoleControlCode(code)) {
      bells += ActOnControl(code) ? 1 : 0;
    } else {
      PutChar(code);
    }
  }
  return bells;
}

void Screen::WriteGlyphs(std::string_view bytes) {
  for (char c : bytes) PutChar(static_cast<std::uint8_t>(c));
}

void Screen::PutChar(std::uint8_t code) {
  cells_[Index(row_, column_)] = code;
  // Filling column 80 moves on at once, so a glyph at row 24, column 80 already scrolls.
  if (++column_ > kColumns) NextLine();
}

bool Screen::ActOnControl(std::uint8_t code) {
  switch (code) {
    case kBell:
      return true;
    case kTab:
      // At least one blank is written: column 9 goes on to 17. From 73 on, the blanks run to the
      // row's end and stop at column 1 of the next line.
      do PutChar(kBlank);
      while ((column_ - 1) % 8 != 0);
      break;
    // Each of the two ends a line, so a CR LF pair moves down twice.
    case kLineFeed:
    case kReturn:
      NextLine();
      break;
    case kHome:
      row_ = column_ = 1;
      break;
    case kFormFeed:
      Clear();
      break;
    // Cursor moves never scroll: from row 24, column 80 this goes to row 25, and at the last cell
    // it stays.
    case kRight:
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < kRows) {
        ++row_;
        column_ = 1;
      }
      break;
    case kLeft:
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1) {
        --row_;
        column_ = kColumns;
      }
      break;
    case kUp:
      row_ = std::max(1, row_ - 1);
      break;
    case kDown:
      row_ = std::min(kRows, row_ + 1);
      break;
    default:
      break;
  }
  return false;
}

void Screen::EndLine() {
  NextLine();
}

void Screen::NextLine() {
  column_ = 1;
  // Row 25 scrolls the rows above it too, and the cursor then lands on row 24.
  if (row_ < kScrollRows) {
    ++row_;
    return;
  }
  constexpr std::ptrdiff_t kRowLength = kColumns;
  constexpr std::ptrdiff_t kScrolled = kScrollRows * kRowLength;
  auto first = cells_.begin();
  std::copy(first + kRowLength, first + kScrolled, first);
  std::fill(first + kScrolled - kRowLength, first + kScrolled, kBlank);
  row_ = kScrollRows;
}

bool Screen::TabTo(int column) {
  if (column < 1 || column > kColumns) return false;
  while (column_ != column) PutChar(kBlank);
  return true;
}

void Screen::ClearScreen() {
  Clear();
}

void Screen::Clear() {
  cleared_ = true;
  // Marks stay; a marked span that is now blank comes out of PrintedSpans empty.
  cells_.fill(kBlank);
  row_ = column_ = 1;
}

void Screen::MarkPrinted(int row, int column, int width) {
  if (width <= 0 || !InRange(row, column)) return;
  const auto last = static_cast<std::uint8_t>(std::min(column + width - 1, kColumns));
  auto& spans = marked_[static_cast<std::size_t>(row - 1)];
  // The same span again, or else in place of the older of the two.
  Marked* slot = spans.data();
  // An unused span has mark 0, below any given number, so it is taken first.
  for (Marked& span : spans) {
    if (span.first == column && span.last == last) {
      slot = &span;
      break;
    }
    if (span.mark < slot->mark) slot = &span;
  }
  *slot = Marked{static_cast<std::uint8_t>(column), last, ++latest_mark_};
}

// The value's own cells: blanks after it say nothing, and a blank that was
// not one before goes out as any changed cell does.
int Screen::ValueEnd(int row, int first, int last) const {
  while (last >= first && cells_[Index(row, last)] == kBlank) --last;
  // All blank gives first - 1, which Columns counts as empty.
  return last;
}

std::array<Screen::Columns, 2> Screen::PrintedSpans(int row, std::uint32_t after) const {
  std::array<Columns, 2> spans{};
  const auto& marked = marked_[static_cast<std::size_t>(row - 1)];
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i].mark <= after) continue;
    spans[i] = {marked[i].first, ValueEnd(row, marked[i].first, marked[i].last)};
  }
  return spans;
}

std::optional<std::uint8_t> Screen::ReadCell(int row, int column) const {
  if (!InRange(row, column)) return std::nullopt;
  return cells_[Index(row, column)];
}

bool Screen::RowBlank(int row) const {
  return std::ranges::all_of(RowCells(row), [](std::uint8_t code) { return code == kBlank; });
}

std::span<const std::uint8_t> Screen::UsedCells(int row) const {
  const auto cells = RowCells(row);
  const auto last = std::ranges::find_if(cells.rbegin(), cells.rend(),
                                         [](std::uint8_t code) { return code != kBlank; });
  // The distance from rend is the column of the last cell in use, or 0 for a blank row.
  return std::span<const std::uint8_t>(cells).first(static_cast<std::size_t>(cells.rend() - last));
}

int Screen::LastUsedRow() const {
  int row = kRows;
  while (row > 0 && RowBlank(row)) --row;
  return row;
}

std::string Screen::RowText(int row) const {
  auto first = cells_.begin() + Index(row, 1);
  return std::string(first, first + kColumns);
}

std::string RepeatChar(int count, int code) {
  return std::string(static_cast<std::size_t>(std::max(0, count)), static_cast<char>(code));
}
