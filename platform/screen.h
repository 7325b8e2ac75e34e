#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The codes that act in WriteText instead of taking a cell.
namespace console_code {
inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kHome = 11;
inline constexpr std::uint8_t kFormFeed = 12;
inline constexpr std::uint8_t kReturn = 13;
inline constexpr std::uint8_t kRight = 28;
inline constexpr std::uint8_t kLeft = 29;
inline constexpr std::uint8_t kUp = 30;
inline constexpr std::uint8_t kDown = 31;
}  // namespace console_code

constexpr bool IsConsoleControlCode(std::uint8_t code) {
  using namespace console_code;
  return code == kBell || (code >= kTab && code <= kReturn) || (code >= kRight && code <= kDown);
}

// The 80x25 text screen as the program sees it: one code page 437 byte per
// cell, a cursor and its visibility. Pure model, no I/O: the terminal only
// presents it. Rows and columns count from 1.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // Rows 1 to 24 scroll; row 25 stays where it is.
  static constexpr int kScrollRows = 24;

  // The columns of a row from first to last; none when first > last.
  struct Columns {
    int first = kColumns + 1;
    int last = 0;
    bool Empty() const { return first > last; }
    bool Holds(int column) const { return column >= first && column <= last; }
  };

  Screen();

  // False, and nothing changed, when the position lies off the screen.
  bool MoveCursor(int row, int column);
  // Returns how many bells (code 7) the text asked for.
  int WriteText(std::string_view text);
  // Every byte as its glyph, control codes included: for bytes that come
  // from a file, which must show as they are and never act.
  void WriteGlyphs(std::string_view bytes);
  void EndLine();
  // False, and nothing written, when the column lies off the screen.
  bool TabTo(int column);
  void ClearScreen();
  void SetCursorVisible(int value);

  // A value printed is written whole, even where its cells show the same
  // already: a screen reader speaks what the terminal gets. Marks cells of
  // one row for the next presentation; nothing when they lie off the screen.
  void MarkPrinted(int row, int column, int width);
  // The row's two spans marked since the mark numbered `after`, each cut
  // to its value's last cell that is not blank; empty where not marked
  // since then.
  std::array<Columns, 2> PrintedSpans(int row, std::uint32_t after) const;
  // Whether any cell of the row was marked since then, blank or not.
  bool MarkedSince(int row, std::uint32_t after) const {
    const auto& spans = marked_[static_cast<std::size_t>(row - 1)];
    return spans[0].mark > after || spans[1].mark > after;
  }
  // The number of the latest mark.
  std::uint32_t LatestMark() const { return latest_mark_; }

  std::optional<std::uint8_t> ReadCell(int row, int column) const;
  std::uint8_t Cell(int row, int column) const { return cells_[Index(row, column)]; }
  // The cells of one row, left to right, for comparing whole rows at once.
  std::span<const std::uint8_t, kColumns> RowCells(int row) const {
    return std::span<const std::uint8_t, kColumns>(&cells_[Index(row, 1)], kColumns);
  }
  bool RowBlank(int row) const;
  // The row's cells up to its last that is not blank.
  std::span<const std::uint8_t> UsedCells(int row) const;
  // The last row with a cell that is not blank; 0 on a blank screen.
  int LastUsedRow() const;
  // Every cell, row after row.
  std::span<const std::uint8_t, std::size_t{kRows} * kColumns> Cells() const { return cells_; }
  std::string RowText(int row) const;

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  // False until the screen is first cleared: before that, the program has
  // not taken the screen over and what the terminal showed is still there.
  bool Cleared() const { return cleared_; }

  // What the screen shows; the marks are not part of it.
  bool operator==(const Screen& other) const;

 private:
  static constexpr int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  static constexpr bool InRange(int row, int column) {
    return row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
  }
  void PutChar(std::uint8_t code);
  void NextLine();
  void Clear();
  int ValueEnd(int row, int first, int last) const;
  // Returns true when the code was a bell.
  bool ActOnControl(std::uint8_t code);

  std::array<std::uint8_t, std::size_t{kRows} * kColumns> cells_;
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = false;
  bool cleared_ = false;
  struct Marked {
    std::uint8_t first = 1;
    std::uint8_t last = 0;
    std::uint32_t mark = 0;  // the latest mark that reached this row
  };
  // Two spans a row: the form has at most two fields on one.
  std::array<std::array<Marked, 2>, kRows> marked_{};
  std::uint32_t latest_mark_ = 0;
};

// A text of count copies of the character with the given code.
std::string RepeatChar(int count, int code);
