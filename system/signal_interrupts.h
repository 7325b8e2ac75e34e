#pragma once

#include "platform/interrupts.h"

// The interrupts the signal handlers of SignalGuard record.
class SignalInterrupts final : public Interrupts {
 public:
  bool BreakPending() override;
  int TerminationSignal() override;
  bool StopIfAsked() override;
};
