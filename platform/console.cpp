#include "platform/console.h"

#include <algorithm>

#include "platform/program.h"

ConsoleServices::ConsoleServices(Terminal& terminal, Clock& clock, Interrupts& interrupts)
    : terminal_(terminal),
      clock_(clock),
      interrupts_(interrupts),
      tones_(
          clock, [&terminal] { terminal.RingBell(); }, [this] { CheckTermination(); }) {}

void ConsoleServices::MoveCursor(int row, int column) {
  if (!screen_.MoveCursor(row, column)) {
    ErrorReport(*this, ErrorNumber::kConsoleArgument, Place::kMoveCursor);
  }
}

void ConsoleServices::WriteText(std::string_view text) {
  if (interrupts_.BreakPending()) BreakRequest(*this);
  for (int bells = screen_.WriteText(text); bells > 0; --bells) Beep();
}

void ConsoleServices::WriteGlyphs(std::string_view bytes) {
  if (interrupts_.BreakPending()) BreakRequest(*this);
  screen_.WriteGlyphs(bytes);
}

void ConsoleServices::EndLine() {
  screen_.EndLine();
}

void ConsoleServices::TabTo(int column) {
  if (!screen_.TabTo(column)) ErrorReport(*this, ErrorNumber::kConsoleArgument, Place::kTabTo);
}

void ConsoleServices::ClearScreen() {
  screen_.ClearScreen();
}

void ConsoleServices::SetCursorVisible(int value) {
  screen_.SetCursorVisible(value);
}

int ConsoleServices::ReadCell(int row, int column) {
  const auto cell = screen_.ReadCell(row, column);
  if (!cell) ErrorReport(*this, ErrorNumber::kConsoleArgument, Place::kReadCell);
  return *cell;
}

void ConsoleServices::CheckTermination() {
  if (const int signal_number = interrupts_.TerminationSignal())
    TerminateRequest(*this, signal_number);
}

KeyEvent ConsoleServices::PollKey() {
  CheckTermination();
  tones_.Service();
  Present();
  const KeyEvent event = terminal_.TakeKey();
  if (event.kind != KeyEvent::Kind::kNone && interrupts_.BreakPending()) BreakRequest(*this);
  return event;
}

void ConsoleServices::WaitForKey() {
  std::optional<std::chrono::milliseconds> timeout;
  if (const auto due = tones_.NextDue()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_.Now());
    timeout = std::max(wait, std::chrono::milliseconds(0));
  }
  terminal_.WaitForInput(timeout);
  CheckTermination();
}

// A refused key's tone waits for room on a full queue, and every key
// behind it waits too, Ctrl+C among them. Where more keys are typed ahead
// than the queue holds, that is a flood, not typing: its tones are dropped
// until it has been taken, so it is refused at full speed.
void ConsoleServices::Beep() {
  const std::size_t typed_ahead = terminal_.BytesTypedAhead();
  if (typed_ahead == 0) flooded_ = false;
  if (tones_.Full()) {
    if (typed_ahead > ToneQueue::kCapacity) flooded_ = true;
    if (flooded_) return;
  }
  tones_.Beep();
}

void ConsoleServices::Present() {
  terminal_.Show(screen_);
}

void ConsoleServices::DrainTones() {
  tones_.Drain();
}

void ConsoleServices::DiscardInput() {
  terminal_.DiscardInput();
}
