/*
 * Checks how TerminalOutput leaves a write that cannot finish. Each test sends a megabyte to a
 * pseudo-terminal whose master is never read, so the buffer fills and the write stalls. SIGTERM
 * must end Write, and WriteBriefly must stop by itself. GaveUp must be true afterwards in both.
 */
#include "system/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "system/signal_interrupts.h"
#include "system/signals.h"

namespace {
using namespace std::chrono_literals;

// A pseudo-terminal whose other end nobody reads: the writes stall.
class StalledTerminal : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    close(master_);
    close(terminal_);
  }
  int master_ = -1;
  int terminal_ = -1;
  SignalGuard signals_;
  SignalInterrupts interrupts_;
};

TEST_F(StalledTerminal, SigtermEndsAWriteThatWaitsForRoom) {
  TerminalOutput output(terminal_, interrupts_);
  // Sent from a second thread, as this one is stuck in Write by then; the 200 ms let the terminal
  // fill first.
  std::thread later([] {
    std::this_thread::sleep_for(200ms);
    kill(getpid(), SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  output.Write(std::string(1 << 20, 'x'));
  const auto took = std::chrono::steady_clock::now() - start;
  later.join();
  EXPECT_TRUE(output.GaveUp());
  EXPECT_LT(took, 5s);
  // What comes after is not even tried.
  output.Write("more");
  EXPECT_TRUE(output.GaveUp());
}

TEST_F(StalledTerminal, TheSharedDescriptorStaysBlockingAndGivingBackWaitsOnlyAMoment) {
  // Status flags belong to the open file description, so O_NONBLOCK left on would reach other
  // processes sharing it.
  const int flags = fcntl(terminal_, F_GETFL);
  TerminalOutput output(terminal_, interrupts_);
  const auto start = std::chrono::steady_clock::now();
  output.WriteBriefly(std::string(1 << 20, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(output.GaveUp());
  EXPECT_EQ(fcntl(terminal_, F_GETFL), flags) << "the shell's descriptor is left as it was";
}
}  // namespace
