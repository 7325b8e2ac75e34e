#include "platform/screen.h"

#include <algorithm>

using namespace console_code;

namespace {
constexpr std::uint8_t kBlank = 32;
}  // namespace

bool IsConsoleControlCode(std::uint8_t code) {
  return code == kBell || (code >= kTab && code <= kReturn) || (code >= kRight && code <= kDown);
}

Screen::Screen() {
  cells_.fill(kBlank);
}

bool Screen::MoveCursor(int row, int column) {
  if (!InRange(row, column)) return false;
  row_ = row;
  column_ = column;
  return true;
}

int Screen::WriteText(std::string_view text) {
  // A text that fits on one line but not in the rest of this one starts on
  // the next line instead of being split. Control codes take no cell.
  const auto length = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return !IsConsoleControlCode(static_cast<std::uint8_t>(c));
  }));
  if (length <= kColumns && column_ + length - 1 > kColumns) EndLine();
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
  if (++column_ > kColumns) EndLine();
}

bool Screen::ActOnControl(std::uint8_t code) {
  switch (code) {
    case kBell:
      return true;
    case kTab:
      do PutChar(kBlank);
      while ((column_ - 1) % 8 != 0);
      break;
    case kLineFeed:
    case kReturn:
      EndLine();
      break;
    case kHome:
      row_ = column_ = 1;
      break;
    case kFormFeed:
      ClearScreen();
      break;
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
  row_ = kScrollRows;
}

bool Screen::TabTo(int column) {
  if (column < 1 || column > kColumns) return false;
  while (column_ != column) PutChar(kBlank);
  return true;
}

void Screen::ClearScreen() {
  cleared_ = true;
  cells_.fill(kBlank);
  row_ = column_ = 1;
}

void Screen::MarkPrinted(int row, int column, int width) {
  if (width <= 0 || !InRange(row, column)) return;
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
}

// The value's own cells: blanks after it say nothing, and a blank that was
// not one before goes out as any changed cell does.
int Screen::ValueEnd(int row, int first, int last) const {
  while (last >= first && cells_[Index(row, last)] == kBlank) --last;
  return last;
}

bool Screen::Printed(int row, int column, std::uint32_t after) const {
  return std::ranges::any_of(marked_[static_cast<std::size_t>(row - 1)], [&](const Marked& span) {
    return span.mark > after && column >= span.first &&
           column <= ValueEnd(row, span.first, span.last);
  });
}

std::pair<int, int> Screen::PrintedColumns(int row, std::uint32_t after) const {
  std::pair<int, int> columns{kColumns + 1, 0};
  for (const Marked& span : marked_[static_cast<std::size_t>(row - 1)]) {
    if (span.mark <= after) continue;
    const int last = ValueEnd(row, span.first, span.last);
    if (last < span.first) continue;
    columns = {std::min<int>(columns.first, span.first), std::max(columns.second, last)};
  }
  return columns;
}

std::optional<std::uint8_t> Screen::ReadCell(int row, int column) const {
  if (!InRange(row, column)) return std::nullopt;
  return cells_[Index(row, column)];
}

std::string Screen::RowText(int row) const {
  auto first = cells_.begin() + Index(row, 1);
  return std::string(first, first + kColumns);
}

std::string RepeatChar(int count, int code) {
  return std::string(static_cast<std::size_t>(std::max(0, count)), static_cast<char>(code));
}
