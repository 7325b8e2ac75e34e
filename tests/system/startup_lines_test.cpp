#include "system/startup_lines.h"

#include <gtest/gtest.h>

namespace {
// What start-up wrote goes out as lines from where the shell's cursor is,
// each row once, without its trailing blanks.
TEST(StartupLinesTest, EachRowWrittenGoesOutOnceAsALine) {
  StartupLines lines(true);
  Screen screen;
  EXPECT_EQ(lines.Lines(screen), "");
  screen.WriteText("Requires DOS #2.XX/3.XX");
  EXPECT_EQ(lines.Lines(screen), "Requires DOS #2.XX/3.XX");
  EXPECT_EQ(lines.Lines(screen), "") << "shown already";
  screen.EndLine();
  screen.WriteText("\x01");
  EXPECT_EQ(lines.Lines(screen), "\r\n\u263a") << "a glyph, never a control";
  EXPECT_EQ(lines.Shown(), 2);
}
}  // namespace
