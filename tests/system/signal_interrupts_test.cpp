#include "system/signal_interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

#include "system/signals.h"

namespace {
// The handlers record what the real interrupts then answer.
TEST(SignalInterruptsTest, RealSignalsReachTheConsolesQuestions) {
  SignalGuard signals;
  SignalInterrupts interrupts;
  EXPECT_FALSE(interrupts.BreakPending());
  std::raise(SIGINT);
  EXPECT_TRUE(interrupts.BreakPending());
  std::raise(SIGTERM);
  EXPECT_EQ(interrupts.TerminationSignal(), SIGTERM);
}
}  // namespace
