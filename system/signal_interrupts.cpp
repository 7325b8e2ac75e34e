/*
 * Answers Interrupts from the flags the signal handlers set.
 */
#include "system/signal_interrupts.h"

#include "system/signals.h"

bool SignalInterrupts::BreakPending() {
  // Without the leading :: this would call itself.
  return ::BreakPending();
}

int SignalInterrupts::TerminationSignal() {
  return ::TerminationSignal();
}

bool SignalInterrupts::StopIfAsked() {
  if (!TakeSuspendRequest()) return false;
  StopWithTerminalGivenBack();
  return true;
}
