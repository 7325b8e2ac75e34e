#include "system/job_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
TerminalCapabilities Xterm(bool fills_with_colour) {
  TerminalCapabilities caps;
  caps.clear_all = "<clear>";
  caps.cursor_off = "<hide>";
  caps.plain = "<plain>";
  caps.grey_on_black = "<grey>";
  caps.fills_with_colour = fills_with_colour;
  return caps;
}

std::vector<std::string> RowStarts(int rows) {
  std::vector<std::string> starts;
  for (int row = 1; row <= rows; ++row) starts.push_back("<" + std::to_string(row) + ">");
  return starts;
}

// In the form's colours, the window cleared, the notice cut to the width
// short of its last column; where the clear leaves the terminal's own
// background, every cell blanked but the very last.
TEST(SizeNoticeTest, FillsTheWindowInTheFormsColoursAndFitsItsWidth) {
  const struct {
    const char* what;
    bool fills_with_colour;
    WindowSize size;
    std::string bytes;
  } cases[] = {
      {"a clear in the colours set",
       true,
       {20, 80},
       "<plain><grey><clear><1>Please make the window at least 80x24.<hide>"},
      {"a narrow window", true, {30, 11}, "<plain><grey><clear><1>Please mak<hide>"},
      {"a clear in the terminal's own background",
       false,
       {2, 3},
       "<plain><grey><clear><1>   <2>  <1>Pl<hide>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeNotice(Xterm(c.fills_with_colour), c.size, RowStarts(c.size.height)), c.bytes)
        << c.what;
  }
}
}  // namespace
