/*
 * Turns the screen rows below the last one sent into trimmed text, each row once.
 */
#include "system/startup_lines.h"

#include "platform/trailing_spaces.h"
#include "system/terminal_renderer.h"

std::string StartupLines::Lines(const Screen& screen) {
  std::string out;
  for (int row = shown_ + 1; row <= screen.LastUsedRow(); ++row) {
    const std::string text = WithoutTrailingSpaces(screen.RowText(row));
    // The break comes first, so output ends on the last row's own line.
    if (row > 1) out += "\r\n";  // row 1 is the line the cursor is on
    for (char c : text) out += CellGlyph(static_cast<std::uint8_t>(c), utf8_);
    shown_ = row;
  }
  return out;
}
