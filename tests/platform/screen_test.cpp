/*
 * Writes text and control codes to a Screen and checks the cells, the cursor, the bells and the
 * marks that result. Most rules are rows of one table: a parameterised test gives each row a new
 * Screen, runs its action and compares what is left with the row's expectations. Positions count
 * from 1, over 25 rows of 80 columns. The plain tests after it cover refused positions, cursor
 * visibility, repeated characters, the set of acting codes, and the marks, whose numbers let a
 * caller ask what was printed since an earlier one.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/form_expectations.h"

namespace {
// The length of the text decides how many cells are compared, so blanks in it are expectations
// too: "ROW24" replaced by five blanks proves that the row was emptied.
struct CellText {
  int row;
  int column;
  std::string text;
};

struct ScreenCase {
  const char* name;
  // An action that makes a check of its own returns 99 when it fails, a count that no row expects,
  // so the comparison of the bells reports it.
  std::function<int(Screen&)> act;  // returns the bells the writes asked for
  int cursor_row;
  int cursor_column;
  std::vector<CellText> cells;
  // This stays the last field so that rows which ring no bell can leave it out.
  int bells = 0;
};

// Columns count from 1 and string positions from 0, hence the subtraction. Near the right edge the
// result is shorter than the length asked for.
std::string At(const Screen& screen, int row, int column, std::size_t length) {
  return screen.RowText(row).substr(column - 1, length);
}

int Write(Screen& s, int row, int column, const std::string& text) {
  s.MoveCursor(row, column);
  return s.WriteText(text);
}

// A text moves to the next row as a whole if it would fit there. From column 75 six cells are
// left, so ten letters go to row 6 and the cursor ends in column 11. A text of 81 can fit no row,
// so it is split instead: 6 cells in row 5, 75 in row 6, cursor in column 76.
const ScreenCase kCases[] = {
    {"a cell never written reads as a blank",
     [](Screen& s) { return s.ReadCell(7, 7) == 32 ? 0 : 99; },
     1,
     1,
     {{7, 1, std::string(80, ' ')}}},
    {"a character in column 80 moves the cursor to the next row",
     [](Screen& s) { return Write(s, 20, 80, "X"); },
     21,
     1,
     {{20, 80, "X"}}},
    {"code 29 from column 1 goes back to column 80 of the row above",
     [](Screen& s) { return Write(s, 20, 80, "X\x1d"); },
     20,
     80,
     {{20, 80, "X"}}},
    {"a text that does not fit the rest of the row starts on the next",
     [](Screen& s) { return Write(s, 5, 75, "ABCDEFGHIJ"); },
     6,
     11,
     {{5, 75, "      "}, {6, 1, "ABCDEFGHIJ"}}},
    {"a text longer than a row wraps where the row ends",
     [](Screen& s) { return Write(s, 5, 75, std::string(81, 'x')); },
     6,
     76,
     {{5, 74, " xxxxxx"}, {6, 1, std::string(75, 'x') + " "}}},
    {"EndLine from row 24 scrolls rows 1 to 24 and keeps row 25",
     [](Screen& s) {
       Write(s, 1, 1, "TOP");
       Write(s, 2, 1, "SECOND");
       Write(s, 24, 1, "ROW24");
       Write(s, 25, 1, "ROW25");
       // Column 3 is chosen so that the expected column 1 shows EndLine returning to the start of
       // the row.
       s.MoveCursor(24, 3);
       s.EndLine();
       return 0;
     },
     24,
     1,
     {{1, 1, "SECOND"}, {23, 1, "ROW24"}, {24, 1, "     "}, {25, 1, "ROW25"}}},
    {"EndLine from row 25 scrolls too and lands on row 24",
     [](Screen& s) {
       Write(s, 24, 1, "ROW24");
       s.MoveCursor(25, 9);
       s.EndLine();
       return 0;
     },
     24,
     1,
     {{23, 1, "ROW24"}, {24, 1, "     "}}},
    {"writing past column 80 of row 24 scrolls",
     [](Screen& s) { return Write(s, 24, 80, "Z"); },
     24,
     1,
     {{23, 80, "Z"}, {24, 80, " "}}},
    {"carriage return and line feed end the line",
     [](Screen& s) { return Write(s, 3, 5, "A\rB\nC"); },
     5,
     2,
     {{3, 5, "A"}, {4, 1, "B"}, {5, 1, "C"}}},
    {"tab writes blanks to the next stop of 9, 17, 25",
     [](Screen& s) {
       // The first tab, from column 3, blanks 3 to 8 and the second blanks 9 to 16. The full stop
       // then lands in column 17, and the "#" in column 18 survives.
       Write(s, 1, 1, "########################");
       return Write(s, 1, 3, "\t\t.");
     },
     1,
     18,
     {{1, 1, "##" + std::string(14, ' ') + ".#"}}},
    {"code 11 goes home and 12 clears the screen",
     [](Screen& s) {
       // The literal is split because C is a hexadecimal digit and would otherwise be read as part
       // of the escape before it.
       return Write(s, 9, 9,
                    "AB\x0b"
                    "C") +
              Write(s, 4, 4, "D\x0c");
     },
     1,
     1,
     {{1, 1, " "}, {9, 9, "  "}, {4, 4, " "}}},
    {"codes 28 and 30 and 31 move without scrolling",
     [](Screen& s) {
       // In the text written from row 1, column 5, code 30 cannot go higher and code 28 steps to
       // column 6, where the Q is stored, leaving the cursor in column 7.
       return Write(s, 25, 80, "\x1c\x1f") + Write(s, 1, 5,
                                                   "\x1e\x1c"
                                                   "Q");
     },
     1,
     7,
     {{1, 6, "Q"}}},
    {"code 28 in column 80 goes to the next row",
     [](Screen& s) { return Write(s, 3, 80, "\x1c"); },
     4,
     1,
     {}},
    {"code 29 at the top left stays there",
     [](Screen& s) { return Write(s, 1, 1, "\x1d"); },
     1,
     1,
     {}},
    {"code 7 rings instead of being stored",
     [](Screen& s) {
       // The bells take no cell, so "a" and "b" stand side by side in columns 2 and 3.
       return Write(s, 2, 2,
                    "a\x07\x07"
                    "b");
     },
     2,
     4,
     {{2, 2, "ab"}},
     2},
    {"TabTo writes blanks up to the column",
     [](Screen& s) {
       // Only columns 1 to 9 are blanked; the X in column 10, where the cursor stops, is kept.
       Write(s, 11, 1, "XXXXXXXXXXXX");
       s.MoveCursor(11, 1);
       return s.TabTo(10) ? 0 : 99;
     },
     11,
     10,
     {{11, 1, "         XXX"}}},
    {"ClearScreen blanks every row and homes the cursor",
     [](Screen& s) {
       // Row 25 is the one that scrolling leaves alone, so it shows that clearing goes further
       // than scrolling.
       Write(s, 25, 1, "LAST");
       s.ClearScreen();
       return 0;
     },
     1,
     1,
     {{25, 1, "    "}}},
};

// GoogleTest finds this function by its name and signature in the namespace of ScreenCase, and
// uses it to show a row by its name instead of its raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreenRules : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenRules, LeavesCellsAndCursorAsTheRulesSay) {
  const ScreenCase& c = GetParam();
  Screen screen;
  EXPECT_EQ(c.act(screen), c.bells);
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorColumn(), c.cursor_column);
  for (const CellText& cell : c.cells) {
    EXPECT_EQ(At(screen, cell.row, cell.column, cell.text.size()), cell.text)
        << "row " << cell.row << " column " << cell.column;
  }
}

// GoogleTest needs distinct test names here, so two rows must not have names that TestNameFrom
// turns into the same one.
INSTANTIATE_TEST_SUITE_P(Console, ScreenRules, testing::ValuesIn(kCases),
                         [](const auto& info) { return TestNameFrom(info.param.name); });

TEST(ScreenRules, RejectsPositionsOffTheScreenAndChangesNothing) {
  Screen screen;
  screen.MoveCursor(5, 6);
  // The first pair is spelled out because the element type of the list is deduced from it. The
  // values lie just outside each edge, plus one pair that is negative in both.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}}) {
    EXPECT_FALSE(screen.MoveCursor(row, column));
    EXPECT_FALSE(screen.ReadCell(row, column).has_value());
  }
  EXPECT_FALSE(screen.TabTo(0));
  EXPECT_FALSE(screen.TabTo(81));
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 6);
  // Comparing whole screens also shows that the refused TabTo calls wrote no blanks before giving
  // up.
  EXPECT_EQ(screen, [] {
    Screen expected;
    expected.MoveCursor(5, 6);
    return expected;
  }());
}

TEST(ScreenRules, CursorStartsHiddenAndAnyNonZeroShowsIt) {
  Screen screen;
  EXPECT_FALSE(screen.CursorVisible());
  screen.SetCursorVisible(-1);
  EXPECT_TRUE(screen.CursorVisible());
  screen.SetCursorVisible(0);
  EXPECT_FALSE(screen.CursorVisible());
}

TEST(ScreenRules, RepeatCharMakesCountCopies) {
  EXPECT_EQ(RepeatChar(80, 61), std::string(80, '='));
  EXPECT_EQ(RepeatChar(0, 61), "");
  EXPECT_EQ(RepeatChar(-3, 61), "");
  // Code 0 gives real NUL characters, so the result has length 2 and is not empty.
  EXPECT_EQ(RepeatChar(2, 0), std::string(2, '\0'));
}
}  // namespace

namespace {
// The codes that act rather than take a cell: bell, tab to return, and the
// four cursor moves; no other byte.
TEST(ConsoleControlCodes, AreExactlyTheOnesThatAct) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    const bool acts = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
    EXPECT_EQ(IsConsoleControlCode(static_cast<std::uint8_t>(code)), acts) << code;
  }
}
}  // namespace

// A value printed is marked up to its last cell that is not blank; two
// fields of one row keep their marks apart; the marks are no part of what
// the screen shows.
TEST(Screen, MarksOfPrintedValues) {
  Screen screen;
  screen.MoveCursor(18, 48);
  screen.WriteText("Y or IBM N");
  // The copy is taken before any mark is set, so the comparison after marking shows that marks do
  // not count in equality.
  const Screen unmarked = screen;
  screen.MarkPrinted(18, 48, 1);
  screen.MarkPrinted(18, 57, 1);
  EXPECT_EQ(screen, unmarked);
  // Empty spans are dropped and the rest sorted, so the expectations depend neither on unused
  // entries nor on the order in which PrintedSpans returns them.
  const auto spans = [&](int row, std::uint32_t after) {
    std::vector<std::pair<int, int>> marked;
    for (const Screen::Columns& span : screen.PrintedSpans(row, after)) {
      if (!span.Empty()) marked.emplace_back(span.first, span.last);
    }
    std::ranges::sort(marked);
    return marked;
  };
  using Spans = std::vector<std::pair<int, int>>;
  EXPECT_EQ(spans(18, 0), (Spans{{48, 48}, {57, 57}}));
  // Marks are numbered from 1 on a new screen, and a span is returned only if its number is
  // greater than the one given, so 1 leaves just the N in column 57.
  EXPECT_EQ(spans(18, 1), (Spans{{57, 57}})) << "after the first mark";
  EXPECT_EQ(spans(18, screen.LatestMark()), Spans{}) << "none since";
  EXPECT_TRUE(screen.MarkedSince(18, 1));
  EXPECT_FALSE(screen.MarkedSince(18, screen.LatestMark()));
  screen.MoveCursor(14, 22);
  screen.WriteText("A:\\");
  screen.MarkPrinted(14, 22, 30);
  EXPECT_EQ(spans(14, 0), (Spans{{22, 24}})) << "the blanks after it say nothing";
  // Thirty columns from 70 would pass column 80. The cells up to the edge are blank, so this mark
  // adds no span and the earlier one stays as it was.
  screen.MarkPrinted(14, 70, 30);
  EXPECT_EQ(spans(14, 0), (Spans{{22, 24}})) << "cut at the edge, blank";
}
