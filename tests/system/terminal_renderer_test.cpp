#include "system/terminal_renderer.h"

#include <gtest/gtest.h>

#include <regex>

#include "system/terminal_session.h"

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

TEST(TerminalRenderer, WithoutAColourFillingClearEveryCellIsDrawn) {
  TerminalCapabilities caps = Xterm();
  caps.fills_with_colour = false;
  TerminalRenderer renderer(caps);
  const std::string out = renderer.Render(Screen(), 25, 80);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 25 * 80 - 1) << "all but the last cell";
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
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
