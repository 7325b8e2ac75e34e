#pragma once

#include <csignal>

#include "platform/interrupts.h"

// The signals that would end the program at their default action, held
// back while a set works on the record, so that one ends it only where
// nothing is left half made: the backup's copy and the lock's wait ask for
// them between their steps and end the run in order; one that came
// elsewhere is acted on when the hold ends, as the system would have acted
// on it, at once. Once the record is being changed (Committing), the run
// is finished and reported instead, and a signal that came meanwhile ends
// nothing more: the run ends with its report's status. A signal ignored,
// handled or already blocked is left as it was found.
class HeldEndingSignals : public Interrupts {
 public:
  HeldEndingSignals();
  // Lets a signal that came meanwhile take its default course, here.
  ~HeldEndingSignals() override;
  HeldEndingSignals(const HeldEndingSignals&) = delete;
  HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;

  bool BreakPending() override;
  int TerminationSignal() override;
  void Committing() override { committed_ = true; }

 private:
  sigset_t held_{};
  sigset_t previous_{};
  bool committed_ = false;
};
