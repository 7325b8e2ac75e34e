/*
 * Forwards to the global flag readers; without the leading :: each method would call itself.
 */
#include "system/signal_interrupts.h"

#include "system/signals.h"

bool SignalInterrupts::BreakPending() {
  return ::BreakPending();
}

int SignalInterrupts::TerminationSignal() {
  return ::TerminationSignal();
}
