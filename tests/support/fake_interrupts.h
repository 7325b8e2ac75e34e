#pragma once

#include "platform/interrupts.h"

// Interrupts a test sets by hand, without raising real signals.
struct FakeInterrupts final : Interrupts {
  bool BreakPending() override { return break_pending; }
  int TerminationSignal() override { return termination_signal; }

  bool break_pending = false;
  int termination_signal = 0;
};
