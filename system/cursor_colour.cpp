#include "system/cursor_colour.h"

#include <utility>

#include "system/terminfo_parameters.h"

namespace {
// For a cursor that would otherwise be drawn in the terminal's foreground
// colour, black on a black background in some. A dark grey, as far from the
// form's black as from its light grey: the letter under the block is drawn
// in black by some terminals (xterm) and in the cell's own grey by others
// (xfce4-terminal), and stays readable in both.
constexpr const char* kFormsCursorColour = "rgb:5f/5f/5f";
}  // namespace

CursorColour::CursorColour(TerminalOutput& output, std::string set)
    : output_(output), set_(std::move(set)), ours_(WithText(set_, kFormsCursorColour)) {}

bool CursorColour::Ask() {
  if (asked_ || ours_.empty()) return false;
  asked_ = true;
  const std::string query = WithText(set_, "?");
  if (query.empty()) return false;
  output_.Defer(query);
  return true;
}

void CursorColour::Answered(std::string_view colour) {
  if (Known() || !asked_) return;
  theirs_ = WithText(set_, std::string(colour).c_str());
  if (theirs_.empty()) return;
  // At once: the answer may come while the form waits for a key.
  output_.Write(ours_);
  taken_ = true;
}

void CursorColour::GiveBack() {
  if (!taken_) return;
  output_.Defer(theirs_);
  taken_ = false;
}

void CursorColour::Take() {
  if (!Known() || taken_) return;
  output_.Defer(ours_);
  taken_ = true;
}
