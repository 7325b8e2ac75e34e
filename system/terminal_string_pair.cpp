/*
 * Queues paired strings on the output; taken_ records whether the second is still owed.
 */
#include "system/terminal_string_pair.h"

TerminalStringPair::TerminalStringPair(TerminalOutput& output, std::string on, std::string off)
    : output_(output), on_(std::move(on)), off_(std::move(off)) {
  Take();
}

void TerminalStringPair::Take() {
  output_.Defer(on_);
  taken_ = true;
}

void TerminalStringPair::GiveBack() {
  // After an explicit give-back, the destructor's call queues nothing.
  if (!taken_) return;
  output_.Defer(off_);
  taken_ = false;
}
