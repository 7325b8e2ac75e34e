#include "system/give_back_painter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fake_interrupts.h"

namespace {
TerminalCapabilities Caps(bool colours, bool erase_line) {
  TerminalCapabilities caps;
  if (colours) caps.grey_on_black = "<grey>";
  if (erase_line) caps.clear_line = "<el>";
  return caps;
}

std::vector<std::string> RowStarts(int rows) {
  std::vector<std::string> starts;
  for (int row = 1; row <= rows; ++row) starts.push_back("<" + std::to_string(row) + ">");
  return starts;
}

// What the painter writes, read back from a pipe.
std::string Painted(const TerminalCapabilities& caps, const GiveBackScene& scene) {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return "no pipe";
  FakeInterrupts interrupts;
  {
    TerminalOutput output(ends[1], interrupts);
    BriefWrites out(output);
    GiveBackPainter(caps).Paint(out, scene);
  }
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(ends[0]);
  close(ends[1]);
  return got;
}

Screen Form() {
  Screen screen;
  screen.ClearScreen();
  screen.MoveCursor(2, 3);
  screen.WriteText("TITLE");
  return screen;
}

// Every row of the window again in the terminal's own colours, what the
// form left there rewritten, the rest erased or blanked (never the last
// cell), and the prompt's place on the row below the form.
TEST(GiveBackPainterTest, RepaintsEveryRowInTheTerminalsColoursAndPlacesThePrompt) {
  const Screen form = Form();
  const std::vector<std::string> starts = RowStarts(3);
  const struct {
    const char* what;
    TerminalCapabilities caps;
    bool drawn;
    bool too_small;
    std::string bytes;
  } cases[] = {
      {"with an erase", Caps(true, true), true, false, "<1><el><2>  TITLE<el><3><el><3>"},
      {"with blanks", Caps(true, false), true, false, "<1>          <2>  TITLE   <3>         <3>"},
      {"after the size notice", Caps(true, true), true, true, "<1><el><2><el><3><el><3>"},
      {"without colours, the form drawn", Caps(false, true), true, false, "<3>"},
      {"without colours, the last frame lost", Caps(false, true), false, false,
       "<1><el><2>  TITLE<el><3><el><3>"},
  };
  for (const auto& c : cases) {
    const GiveBackScene scene{.screen = form,
                              .drawn = c.drawn,
                              .size = {3, 10},
                              .row_starts = starts,
                              .too_small = c.too_small,
                              .lines_shown = 0};
    EXPECT_EQ(Painted(c.caps, scene), c.bytes) << c.what;
  }
}

// Before the screen was cleared, the window is the shell's: only a line
// ends below the start-up lines.
TEST(GiveBackPainterTest, LeavesTheShellsScreenBeforeTheFormClearedIt) {
  const Screen untouched;
  const std::vector<std::string> starts = RowStarts(3);
  for (const int lines_shown : {0, 1}) {
    const GiveBackScene scene{.screen = untouched,
                              .drawn = true,
                              .size = {3, 10},
                              .row_starts = starts,
                              .too_small = false,
                              .lines_shown = lines_shown};
    EXPECT_EQ(Painted(Caps(true, true), scene), lines_shown > 0 ? "\r\n" : "") << lines_shown;
  }
}
}  // namespace
