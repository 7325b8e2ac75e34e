#include "system/terminal_renderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <string_view>
#include <vector>

#include "system/terminfo_entry.h"

namespace {
TerminalCapabilities Xterm() {
  TerminalCapabilities caps;
  caps.move_cursor = "\x1b[%i%p1%d;%p2%dH";
  caps.clear_all = "\x1b[H\x1b[2J";
  caps.cursor_off = "\x1b[?25l";
  caps.cursor_on = "\x1b[?25h";
  caps.plain = "\x1b[m";
  caps.grey_on_black = "\x1b[37m\x1b[40m";
  caps.fills_with_colour = true;
  return caps;
}

Screen Form() {
  Screen screen;
  screen.MoveCursor(2, 20);
  screen.WriteText("TITLE");
  screen.MoveCursor(14, 22);
  screen.WriteText("A:\\");
  screen.MoveCursor(14, 22);
  screen.SetCursorVisible(1);
  return screen;
}

TEST(TerminalRenderer, FirstFrameClearsInGreyOnBlackAndDrawsOnlyTheText) {
  TerminalRenderer renderer(Xterm());
  EXPECT_EQ(renderer.Render(Form(), 25, 80),
            "\x1b[m\x1b[37m\x1b[40m\x1b[H\x1b[2J"
            "\x1b[2;20HTITLE\x1b[14;22HA:\\\x1b[14;22H\x1b[?25h");
}

TEST(TerminalRenderer, ATypedCharacterCostsTheCharacterAlone) {
  TerminalRenderer renderer(Xterm());
  Screen screen = Form();
  renderer.Render(screen, 25, 80);
  screen.WriteText("C");
  EXPECT_EQ(renderer.Render(screen, 25, 80), "C");
  screen.WriteText(":");  // the cell already shows a colon
  EXPECT_EQ(renderer.Render(screen, 25, 80), ":");
  EXPECT_EQ(renderer.Render(screen, 25, 80), "") << "nothing changed, nothing sent";
}

// A value printed goes out whole, the cells it shows already too; once.
TEST(TerminalRenderer, AMarkedValueIsWrittenWholeOnce) {
  TerminalRenderer renderer(Xterm());
  Screen screen = Form();
  screen.MoveCursor(16, 54);
  screen.WriteText("640x200");
  screen.MoveCursor(14, 22);
  renderer.Render(screen, 25, 80);
  screen.MoveCursor(16, 54);
  screen.WriteText("640x350");
  screen.MarkPrinted(16, 54, 7);
  EXPECT_EQ(renderer.Render(screen, 25, 80), "\x1b[16;54H640x350");
  screen.MarkPrinted(14, 22, 30);
  screen.MoveCursor(14, 22);
  EXPECT_EQ(renderer.Render(screen, 25, 80), "\x1b[14;22HA:\\\x1b[14;22H");
  EXPECT_EQ(renderer.Render(screen, 25, 80), "");
}

// The screen blanked at the end goes out as blanks over what it showed,
// never as a clear: tmux and VTE keep what a whole-screen clear wipes as
// history, and the form would stay in the scrollback above the prompt.
TEST(TerminalRenderer, ABlankedScreenIsNoWholeScreenClear) {
  TerminalRenderer renderer(Xterm());
  Screen screen = Form();
  renderer.Render(screen, 25, 80);
  screen.ClearScreen();
  screen.SetCursorVisible(0);
  const std::string out = renderer.Render(screen, 25, 80);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("   "), std::string::npos) << "blanks over the form";
  EXPECT_EQ(renderer.Render(screen, 25, 80), "") << "blank already";
}

// A screen after its first frame, with nothing but blanks and a hidden
// cursor, so that each case's bytes are its changes alone.
struct Change {
  int row;
  int column;
  std::string text;
};

TEST(TerminalRenderer, OnlyTheChangedStretchOfEachChangedRowIsSent) {
  const struct {
    const char* name;
    std::vector<Change> changes;
    int terminal_columns;
    std::string bytes;
  } cases[] = {
      {"both ends of a row", {{7, 1, "A"}, {7, 80, "B"}}, 80, "\x1b[7;1HA\x1b[7;80HB"},
      {"one shown cell between two changes is written over",
       {{3, 10, "A"}, {3, 12, "B"}},
       80,
       "\x1b[3;10HA B"},
      {"two rows far apart", {{2, 5, "AB"}, {24, 70, "C"}}, 80, "\x1b[2;5HAB\x1b[24;70HC"},
      {"a row changed beyond a narrower terminal", {{9, 70, "A"}}, 60, ""},
      {"the same text again", {{5, 5, " "}}, 80, ""},
  };
  for (const auto& c : cases) {
    TerminalRenderer renderer(Xterm());
    Screen screen;
    renderer.Render(screen, 25, c.terminal_columns);
    for (const Change& change : c.changes) {
      screen.MoveCursor(change.row, change.column);
      screen.WriteText(change.text);
    }
    EXPECT_EQ(renderer.Render(screen, 25, c.terminal_columns), c.bytes) << c.name;
  }
}

// The screens the renderer is given need not be the one it drew last: the
// line dialogue and the tests hand it copies and screens made afresh. Each
// case draws the form first, then the screens given in turn; the bytes of
// the last are those of comparing it with the form cell by cell.
Screen Written(Screen screen, int row, int column, const char* text) {
  screen.MoveCursor(row, column);
  screen.WriteText(text);
  screen.MoveCursor(14, 22);  // where the form keeps its cursor
  return screen;
}

TEST(TerminalRenderer, CopiesAndUnrelatedScreensGetTheBytesOfAFullComparison) {
  const Screen form = Form();
  const struct {
    const char* name;
    std::vector<Screen> screens;
    std::string bytes;
  } cases[] = {
      {"the same screen again", {form}, ""},
      {"a copy of it", {Screen(form)}, ""},
      {"a copy changed in one row", {Written(form, 5, 10, "XY")}, "\x1b[5;10HXY\x1b[14;22H"},
      {"a row changed and changed back", {Written(Written(form, 5, 10, "X"), 5, 10, " ")}, ""},
      {"the older screen again after a changed copy",
       {Written(form, 5, 10, "XY"), form},
       "\x1b[5;10H  \x1b[14;22H"},
      {"two copies changed in the same row, one after the other",
       {Written(form, 5, 10, "A"), Written(form, 5, 10, "B")},
       "\x1b[5;10HB\x1b[14;22H"},
      {"an unrelated screen with different content",
       {Written(Written(Form(), 2, 22, "P"), 20, 1, "new")},
       "\x1b[2;22HP\x1b[20;1Hnew\x1b[14;22H"},
      {"an unrelated screen with the same content", {Form()}, ""},
      {"a copy cleared",
       {[&] {
         Screen copy = form;
         copy.ClearScreen();
         copy.MoveCursor(14, 22);
         return copy;
       }()},
       "\x1b[2;20H     \x1b[14;22H   \x1b[14;22H"},
      {"a fresh blank screen", {Screen()}, "\x1b[2;20H     \x1b[14;22H   \x1b[?25l"},
      {"a copy with a value printed again",
       {[&] {
         Screen copy = form;
         copy.MarkPrinted(2, 20, 5);
         return copy;
       }()},
       "\x1b[2;20HTITLE\x1b[14;22H"},
  };
  for (const auto& c : cases) {
    TerminalRenderer renderer(Xterm());
    renderer.Render(form, 25, 80);
    std::string bytes;
    for (const Screen& screen : c.screens) bytes = renderer.Render(screen, 25, 80);
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

// What an xterm shows after the renderer's bytes, for the strings of Xterm()
// and ASCII cells: addressing, clearing, glyphs; the rest is ignored.
class ModelTerminal {
 public:
  ModelTerminal() : rows_(25, std::string(80, ' ')) {}

  void Take(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\x1b') {
        Put(bytes[i]);
        continue;
      }
      const std::size_t end = bytes.find_first_not_of("[?0123456789;", i + 1);
      ASSERT_NE(end, std::string_view::npos) << "a cut sequence";
      Act(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end;
    }
  }
  const std::string& Row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  void Put(char c) {
    ASSERT_LE(column_, 80) << "a glyph written past the last column";
    rows_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
    ++column_;
  }
  void Act(std::string_view parameters, char final) {
    if (final == 'H') {
      const std::size_t semicolon = parameters.find(';');
      row_ = parameters.empty() ? 1 : std::stoi(std::string(parameters.substr(0, semicolon)));
      column_ = parameters.empty() ? 1 : std::stoi(std::string(parameters.substr(semicolon + 1)));
    } else if (final == 'J') {
      rows_.assign(25, std::string(80, ' '));
    }
  }

  std::vector<std::string> rows_;
  int row_ = 1;
  int column_ = 1;
};

// The terminal shows the screen, its cursor where the screen's is; the
// last cell of the last row is never drawn.
void ExpectShows(const ModelTerminal& terminal, const Screen& screen, int frame) {
  for (int row = 1; row <= 25; ++row) {
    std::string expected = screen.RowText(row);
    if (row == 25) expected.back() = terminal.Row(25).back();
    ASSERT_EQ(terminal.Row(row), expected) << "frame " << frame << ", row " << row;
  }
  if (screen.CursorVisible()) {
    ASSERT_EQ(terminal.row(), screen.CursorRow()) << "frame " << frame;
    ASSERT_EQ(terminal.column(), screen.CursorColumn()) << "frame " << frame;
  }
}

// Random edits, frame after frame: whatever rows the renderer passes over,
// the terminal ends up showing the screen, its cursor where the screen's is.
TEST(TerminalRenderer, FrameAfterFrameTheTerminalShowsTheScreen) {
  for (const bool fills_with_colour : {true, false}) {
    TerminalCapabilities caps = Xterm();
    caps.fills_with_colour = fills_with_colour;
    TerminalRenderer renderer(caps);
    ModelTerminal terminal;
    Screen screen;
    std::mt19937 random(22);
    const auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int frame = 0; frame < 300; ++frame) {
      if (pick(0, 30) == 0) screen.ClearScreen();
      for (int edits = pick(0, 4); edits > 0; --edits) {
        screen.MoveCursor(pick(1, 25), pick(1, 80));
        std::string text(static_cast<std::size_t>(pick(1, 5)), ' ');
        for (char& c : text) c = " ab"[pick(0, 2)];
        screen.WriteText(text);
      }
      screen.MoveCursor(pick(1, 25), pick(1, 80));
      screen.SetCursorVisible(pick(0, 1));
      terminal.Take(renderer.Render(screen, 25, 80));
      ExpectShows(terminal, screen, frame);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Frame after frame from copies kept and come back to, screens made
// afresh and edited ones: whatever their versions say, the terminal ends
// up showing the screen it was given.
TEST(TerminalRenderer, CopiedAndFreshScreensAreShownAsTheyAre) {
  TerminalRenderer renderer(Xterm());
  ModelTerminal terminal;
  std::vector<Screen> kept(3);
  Screen screen;
  std::mt19937 random(41);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int frame = 0; frame < 600; ++frame) {
    switch (pick(0, 6)) {
      case 0:
        kept[static_cast<std::size_t>(pick(0, 2))] = screen;
        break;
      case 1:
        screen = kept[static_cast<std::size_t>(pick(0, 2))];
        break;
      case 2:
        screen = Screen();
        break;
      default:
        for (int edits = pick(1, 3); edits > 0; --edits) {
          screen.MoveCursor(pick(1, 25), pick(1, 80));
          screen.WriteText(std::string(static_cast<std::size_t>(pick(1, 5)), " ab"[pick(0, 2)]));
        }
        break;
    }
    screen.MoveCursor(pick(1, 25), pick(1, 80));
    screen.SetCursorVisible(pick(0, 1));
    terminal.Take(renderer.Render(screen, 25, 80));
    ExpectShows(terminal, screen, frame);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(TerminalRenderer, WithoutAWorkingAddressTheFrameStillGoesOut) {
  TerminalCapabilities caps = Xterm();
  caps.move_cursor = "\x1b[%p1%s;%p2%dH";
  TerminalRenderer renderer(caps);
  EXPECT_EQ(renderer.Render(Form(), 25, 80),
            "\x1b[m\x1b[37m\x1b[40m\x1b[H\x1b[2JTITLEA:\\\x1b[?25h");
  Screen screen;
  screen.ClearScreen();
  renderer.Invalidate();
  renderer.Render(screen, 25, 80);
  screen.WriteText("A");
  screen.MoveCursor(1, 4);
  screen.WriteText("B");
  EXPECT_EQ(renderer.Render(screen, 25, 80), "A  B") << "from home, over the cells between";
}

// The whole window is cleared first, whatever its size; then, where the
// clear leaves the terminal's own background, every cell of the form is
// drawn in ours.
TEST(TerminalRenderer, WithoutAColourFillingClearTheWindowIsClearedAndEveryCellDrawn) {
  TerminalCapabilities caps = Xterm();
  caps.fills_with_colour = false;
  TerminalRenderer renderer(caps);
  const std::string out = renderer.Render(Screen(), 25, 80);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 25 * 80 - 1) << "all but the last cell";
  EXPECT_EQ(out.find("\x1b[m\x1b[37m\x1b[40m\x1b[H\x1b[2J"), 0U);
}

// Where the terminal erases in the colours set, each row is erased in
// ours instead (all but the last cell of the last line) and only the texts
// are drawn.
TEST(TerminalRenderer, WhereTheTerminalErasesInOurColoursTheRowsAreErased) {
  TerminalCapabilities caps = Xterm();
  caps.fills_with_colour = false;
  caps.erase_cells = "\x1b[%p1%dX";
  std::string erased;
  for (int row = 1; row <= 25; ++row) {
    erased += "\x1b[" + std::to_string(row) + ";1H\x1b[" + (row < 25 ? "80" : "79") + "X";
  }
  EXPECT_EQ(TerminalRenderer(caps).Render(Form(), 25, 80),
            "\x1b[m\x1b[37m\x1b[40m\x1b[H\x1b[2J" + erased +
                "\x1b[2;20HTITLE\x1b[14;22HA:\\\x1b[14;22H\x1b[?25h");
}

// Without colours the terminal's own blanks are the form's: the clear and
// the texts are the whole frame, as on a vt100 over a slow line.
TEST(TerminalRenderer, WithoutColoursTheFrameIsTheClearAndTheTexts) {
  TerminalCapabilities caps = Xterm();
  caps.fills_with_colour = false;
  caps.grey_on_black.clear();
  EXPECT_EQ(TerminalRenderer(caps).Render(Form(), 40, 120),
            "\x1b[m\x1b[H\x1b[2J"
            "\x1b[2;20HTITLE\x1b[14;22HA:\\\x1b[14;22H\x1b[?25h");
}

TEST(TerminalRenderer, NoCellByteEverReachesTheTerminalAsAControl) {
  for (bool utf8 : {true, false}) {
    TerminalCapabilities caps = Xterm();
    caps.utf8 = utf8;
    TerminalRenderer renderer(caps);
    Screen screen;
    for (int code = 0; code < 256; ++code) {
      // Straight into the cells, as a record read from a file may hold them.
      screen.MoveCursor(5 + code / 64, 1 + code % 64);
      std::string cell(1, static_cast<char>(code));
      if (code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31)) continue;
      screen.WriteText(cell);
    }
    std::string out = renderer.Render(screen, 25, 80);
    out = std::regex_replace(out, std::regex("\x1b\\[\\??[0-9;]*[HJmlh]"), "");
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(out[i]);
      ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << "control byte " << int(byte) << " at " << i;
      // C1 controls would arrive as U+0080 to U+009F, that is C2 80 to C2 9F.
      if (byte == 0xC2) {
        ASSERT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0);
      }
      if (!utf8) {
        ASSERT_LT(byte, 0x80);
      }
    }
  }
}

TEST(TerminalRenderer, CellGlyphsFollowCodePage437) {
  EXPECT_EQ(CellGlyph(0x1b, true), "\u2190");
  EXPECT_EQ(CellGlyph(0xb0, true), "\u2591");
  EXPECT_EQ(CellGlyph(0x00, true), " ");
  EXPECT_EQ(CellGlyph('A', true), "A");
  EXPECT_EQ(CellGlyph(0x82, false), "?");
  EXPECT_EQ(CellGlyph(0x1b, false), "?");
  EXPECT_EQ(CellGlyph('~', false), "~");
}

TEST(TerminalRenderer, ASmallerTerminalGetsWhatFitsAndNeverItsLastCell) {
  TerminalRenderer renderer(Xterm());
  Screen screen;
  screen.MoveCursor(20, 1);
  screen.WriteText(std::string(80, 'x'));
  screen.MoveCursor(21, 1);
  screen.WriteText("row 21");
  const std::string out = renderer.Render(screen, 20, 80);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 79);
  EXPECT_EQ(out.find("row 21"), std::string::npos);
}

TEST(TerminalRenderer, CursorVisibilityIsSentOnlyWhenItChanges) {
  TerminalRenderer renderer(Xterm());
  Screen screen;
  EXPECT_NE(renderer.Render(screen, 25, 80).find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(renderer.Render(screen, 25, 80), "");
  screen.SetCursorVisible(1);
  EXPECT_EQ(renderer.Render(screen, 25, 80), "\x1b[?25h") << "the clear left it at home";
  screen.MoveCursor(3, 4);
  EXPECT_EQ(renderer.Render(screen, 25, 80), "\x1b[3;4H");
  renderer.Invalidate();
  EXPECT_NE(renderer.Render(screen, 25, 80).find("\x1b[2J"), std::string::npos);
}
TEST(TerminalRenderer, GivingBackResetsTheColoursWithOpWhereThereIsNoSgr0) {
  TerminalCapabilities caps = Xterm();
  EXPECT_EQ(TerminalRenderer(caps).Restore(), "\x1b[m\x1b[?25h");
  caps.original_colours = "\x1b[39;49m";
  EXPECT_EQ(TerminalRenderer(caps).Restore(), "\x1b[m\x1b[?25h") << "sgr0 is enough";
  caps.plain.clear();
  EXPECT_EQ(TerminalRenderer(caps).Restore(), "\x1b[39;49m\x1b[?25h");
}

// A vt100's entry, its padding dropped as the terminal reads it: the frame
// is the one an unpadded entry gives.
TEST(TerminalRenderer, PaddedCapabilitiesCostNoMoreThanUnpaddedOnes) {
  TerminalCapabilities padded = Xterm();
  padded.move_cursor = WithoutPadding("\x1b[%i%p1%d;%p2%dH$<5>");
  padded.clear_all = WithoutPadding("\x1b[H\x1b[2J$<50>");
  EXPECT_EQ(TerminalRenderer(padded).Render(Form(), 25, 80),
            TerminalRenderer(Xterm()).Render(Form(), 25, 80));
}

TEST(WithoutPadding, DropsEveryDelayAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"$<2>\x1b[m$<2>", "\x1b[m"},
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
      {"\x1b"
       "D$<2.5*/>",
       "\x1b"
       "D"},
      {"$5", "$5"},
      {"$<x>", "$<x>"},
      {"$<>", "$<>"},
      {"$<12", "$<12"},
      {"", ""},
  };
  for (const auto& [padded, plain] : cases) EXPECT_EQ(WithoutPadding(padded), plain) << padded;
}
}  // namespace
