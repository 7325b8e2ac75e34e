/*
 * Forwards each call to the same-named global function; without `::` the method would call itself.
 */
#include "platform/signal_interrupts.h"

#include "platform/signals.h"

bool SignalInterrupts::BreakPending() {
  return ::BreakPending();
}

void SignalInterrupts::ClearBreak() {
  ::ClearBreak();
}

int SignalInterrupts::TerminationSignal() {
  return ::TerminationSignal();
}
