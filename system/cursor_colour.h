#pragma once

#include <string>
#include <string_view>

#include "system/terminal_output.h"

// The cursor's colour over the form, set only where it can be given back:
// the terminal is asked its own colour with the first frame, the form's
// colour is set once it has answered, and the colour it named goes back at
// every end and on Ctrl+Z. A terminal that never answers keeps its colour.
class CursorColour {
 public:
  // `set`: the entry's Cs (OSC 12, taking the colour's name); nothing is
  // done without it.
  CursorColour(TerminalOutput& output, std::string set);
  ~CursorColour() { GiveBack(); }
  CursorColour(const CursorColour&) = delete;
  CursorColour& operator=(const CursorColour&) = delete;

  // Asks for the terminal's colour, once, with what is written next;
  // whether it asked now.
  bool Ask();
  // The terminal named its colour: the form's goes out.
  void Answered(std::string_view colour);
  bool Known() const { return !theirs_.empty(); }
  // The terminal's own colour again; allocates nothing.
  void GiveBack();
  // The form's colour again after a resume, where it was set.
  void Take();

 private:
  TerminalOutput& output_;
  std::string set_;
  std::string ours_;    // the form's colour, as Cs sets it
  std::string theirs_;  // the colour the terminal named, as Cs sets it
  bool asked_ = false;
  bool taken_ = false;
};
