/*
 * Keeps the cells, cursor and printed marks in memory and numbers changes, so that copying and
 * comparing can pass over rows that stayed the same. A public call that changes something draws
 * one version from Changed() and, where cells are involved, hands it down to PutChar, NextLine or
 * Clear, which stamp it on the rows they alter. Scrolling happens in NextLine alone, reached from
 * a full row, a line end or a text that does not fit. A cell altered without stamping its row
 * would make assignment keep old content and comparison report equality.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

using namespace console_code;

namespace {
constexpr std::uint8_t kBlank = 32;

// Shared by every screen, so that a version is never given twice, not even
// to two screens that never met. Screens are changed from one thread only.
std::uint64_t last_version = 0;
}  // namespace

// Fresh screens share version 0, so they must start with identical cells: assignment between two
// of them copies nothing.
Screen::Screen() {
  cells_.fill(kBlank);
}

Screen& Screen::operator=(const Screen& other) {
  if (version_ == other.version_) return *this;  // itself, or a copy of the same
  for (std::size_t row = 0; row < row_versions_.size(); ++row) {
    if (row_versions_[row] == other.row_versions_[row]) continue;
    const std::size_t first = row * kColumns;
    std::memcpy(&cells_[first], &other.cells_[first], kColumns);
    row_versions_[row] = other.row_versions_[row];
  }
  row_ = other.row_;
  column_ = other.column_;
  cursor_visible_ = other.cursor_visible_;
  cleared_ = other.cleared_;
  // Marking stamps no row, so the marks carry a version of their own; the row loop above cannot
  // tell that they changed.
  if (marks_version_ != other.marks_version_) {
    marked_ = other.marked_;
    marks_version_ = other.marks_version_;
  }
  latest_mark_ = other.latest_mark_;
  version_ = other.version_;
  return *this;
}

bool Screen::operator==(const Screen& other) const {
  if (version_ == other.version_) return true;
  if (row_ != other.row_ || column_ != other.column_ || cursor_visible_ != other.cursor_visible_ ||
      cleared_ != other.cleared_) {
    return false;
  }
  for (int row = 1; row <= kRows; ++row) {
    // Rows with different versions can still match: overwriting A with B and then with A again
    // leaves a newer version on the same bytes.
    if (RowVersion(row) != other.RowVersion(row) &&
        std::memcmp(&cells_[Index(row, 1)], &other.cells_[Index(row, 1)], kColumns) != 0) {
      return false;
    }
  }
  return true;
}

std::uint64_t Screen::Changed() {
  version_ = ++last_version;
  return version_;
}

bool Screen::MoveCursor(int row, int column) {
  if (!InRange(row, column)) return false;
  if (row == row_ && column == column_) return true;
  row_ = row;
  column_ = column;
  // The row versions stay as they are, since moving the cursor alters no cell.
  Changed();
  return true;
}

void Screen::SetCursorVisible(int value) {
  if (cursor_visible_ == (value != 0)) return;
  cursor_visible_ = value != 0;
  Changed();
}

int Screen::WriteText(std::string_view text) {
  // Bells alone leave the screen as it was.
  if (std::ranges::all_of(text, [](char c) { return c == kBell; })) {
    // An empty text passes this test too and returns 0 without a new version.
    return static_cast<int>(text.size());
  }
  // One version for all the text changes.
  const std::uint64_t version = Changed();
  // A text that fits on one line but not in the rest of this one starts on
  // the next line instead of being split. Control codes take no cell.
  const auto length = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return !IsConsoleControlCode(static_cast<std::uint8_t>(c));
  }));
  // With the cursor in column 75, 6 characters end in column 80 and stay; 7 would end in 81 and
  // start on the next line. A text of more than 80 characters starts where the cursor is and
  // wraps.
  if (length <= kColumns && column_ + length - 1 > kColumns) NextLine(version);
  int bells = 0;
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (IsConsoleControlCode(code)) {
      bells += ActOnControl(code, version) ? 1 : 0;
    } else {
      PutChar(code, version);
    }
  }
  return bells;
}

void Screen::WriteGlyphs(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::uint64_t version = Changed();
  for (char c : bytes) PutChar(static_cast<std::uint8_t>(c), version);
}

void Screen::PutChar(std::uint8_t code, std::uint64_t version) {
  std::uint8_t& cell = cells_[Index(row_, column_)];
  // Writing the same character again leaves the row's version alone, so the row still counts as
  // unchanged.
  if (cell != code) {
    cell = code;
    row_versions_[static_cast<std::size_t>(row_ - 1)] = version;
  }
  // Wraps as soon as column 80 is filled, which keeps column_ within 1 to 80 for the next Index().
  // Filling the last cell of row 24 or 25 therefore scrolls at once.
  if (++column_ > kColumns) NextLine(version);
}

bool Screen::ActOnControl(std::uint8_t code, std::uint64_t version) {
  switch (code) {
    case kBell:
      return true;
    case kTab:
      // Writes at least one blank, over whatever is there, up to the next of columns 1, 9, 17 and
      // so on. From column 9 it goes to 17; from 75 it fills the row and stops in column 1 of the
      // next line.
      do PutChar(kBlank, version);
      while ((column_ - 1) % 8 != 0);
      break;
    case kLineFeed:
    case kReturn:
      NextLine(version);
      break;
    case kHome:
      row_ = column_ = 1;
      break;
    case kFormFeed:
      Clear(version);
      break;
    case kRight:
      // Unlike a written character, this never scrolls: from the end of row 24 the cursor enters
      // row 25, and at the end of row 25 it stays.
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
  NextLine(Changed());
}

// From row 24 or 25, rows 2 to 24 move up by one, row 24 becomes blank and the cursor lands in row
// 24. Row 25 keeps its cells and its version.
void Screen::NextLine(std::uint64_t version) {
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
    return;
  }
  constexpr std::ptrdiff_t kRowLength = kColumns;
  constexpr std::ptrdiff_t kScrolled = kScrollRows * kRowLength;
  auto first = cells_.begin();
  std::copy(first + kRowLength, first + kScrolled, first);
  std::fill(first + kScrolled - kRowLength, first + kScrolled, kBlank);
  std::fill_n(row_versions_.begin(), kScrollRows, version);
  row_ = kScrollRows;
}

bool Screen::TabTo(int column) {
  if (column < 1 || column > kColumns) return false;
  if (column_ == column) return true;
  // A column to the left is reached through the next line: from 70 to 5, blanks fill columns 70 to
  // 80, then 1 to 4 below.
  const std::uint64_t version = Changed();
  while (column_ != column) PutChar(kBlank, version);
  return true;
}

void Screen::ClearScreen() {
  Clear(Changed());
}

void Screen::Clear(std::uint64_t version) {
  row_versions_.fill(version);
  cleared_ = true;
  cells_.fill(kBlank);
  row_ = column_ = 1;
}

void Screen::MarkPrinted(int row, int column, int width) {
  if (width <= 0 || !InRange(row, column)) return;
  // A span is cut at the row's end: width 5 from column 78 gives 78 to 80.
  const auto last = static_cast<std::uint8_t>(std::min(column + width - 1, kColumns));
  auto& spans = marked_[static_cast<std::size_t>(row - 1)];
  // The same span again, or else in place of the older of the two.
  Marked* slot = spans.data();
  for (Marked& span : spans) {
    if (span.first == column && span.last == last) {
      slot = &span;
      break;
    }
    if (span.mark < slot->mark) slot = &span;
  }
  *slot = Marked{static_cast<std::uint8_t>(column), last, ++latest_mark_};
  // The version goes to the screen and the marks but not to the row, whose cells are unchanged.
  marks_version_ = Changed();
}

// The value's own cells: blanks after it say nothing, and a blank that was
// not one before goes out as any changed cell does.
int Screen::ValueEnd(int row, int first, int last) const {
  while (last >= first && cells_[Index(row, last)] == kBlank) --last;
  // For a value of blanks alone this is first - 1, which Columns treats as empty.
  return last;
}

std::array<Screen::Columns, 2> Screen::PrintedSpans(int row, std::uint32_t after) const {
  std::array<Columns, 2> spans{};
  const auto& marked = marked_[static_cast<std::size_t>(row - 1)];
  for (std::size_t i = 0; i < marked.size(); ++i) {
    // A span not marked since then keeps the default Columns, which is empty.
    if (marked[i].mark <= after) continue;
    spans[i] = {marked[i].first, ValueEnd(row, marked[i].first, marked[i].last)};
  }
  return spans;
}

bool Screen::Printed(int row, int column, std::uint32_t after) const {
  return std::ranges::any_of(PrintedSpans(row, after),
                             [&](const Columns& span) { return span.Holds(column); });
}

std::pair<int, int> Screen::PrintedColumns(int row, std::uint32_t after) const {
  // Starts out empty, so the first span found sets both ends. Two spans give one range with the
  // gap included: 10 to 14 and 40 to 44 become 10 to 44.
  std::pair<int, int> columns{kColumns + 1, 0};
  for (const Columns& span : PrintedSpans(row, after)) {
    if (span.Empty()) continue;
    columns = {std::min(columns.first, span.first), std::max(columns.second, span.last)};
  }
  return columns;
}

std::optional<std::uint8_t> Screen::ReadCell(int row, int column) const {
  if (!InRange(row, column)) return std::nullopt;
  return cells_[Index(row, column)];
}

// The row must be 1 to 25, as nothing checks it here. The text has 80 bytes, trailing blanks
// included.
std::string Screen::RowText(int row) const {
  auto first = cells_.begin() + Index(row, 1);
  return std::string(first, first + kColumns);
}

// A negative count gives an empty text; without the clamp it would convert to a huge size.
std::string RepeatChar(int count, int code) {
  return std::string(static_cast<std::size_t>(std::max(0, count)), static_cast<char>(code));
}
