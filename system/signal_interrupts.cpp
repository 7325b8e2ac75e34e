#include "system/signal_interrupts.h"

#include "system/signals.h"

bool SignalInterrupts::BreakPending() {
  return ::BreakPending();
}

void SignalInterrupts::ClearBreak() {
  ::ClearBreak();
}

int SignalInterrupts::TerminationSignal() {
  return ::TerminationSignal();
}
