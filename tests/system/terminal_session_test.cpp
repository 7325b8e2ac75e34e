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

struct Filling {
  const char* what;
  std::string capability;
  std::string filled;  // empty: taken as missing
};

// A number read as a text would make the library read memory at that
// address; a parameter that was not given, memory that is not there.
const Filling kNumberFillings[] = {
    {"cursor address", "\x1b[%i%p1%d;%p2%dH", "\x1b[5;10H"},
    {"colour", "\x1b[3%p1%dm", "\x1b[34m"},
    {"a literal percent before s", "%%s%p1%d", "%s4"},
    {"termcap style", "\x1b[%d;%dH", "\x1b[4;9H"},
    {"a number taken as a text", "\x1b[%p1%s;%p2%dH", ""},
    {"a number taken as a text, with a width", "\x1b[%p1%:-10s", ""},
    {"the length of a number", "%p1%l%d", ""},
    {"a third parameter", "\x1b[%p1%d;%p2%d;%p3%dH", ""},
    {"nothing", "", ""},
};

TEST(WithNumbersTest, FillsInWhatIsSafeAndTakesTheRestAsMissing) {
  for (const Filling& filling : kNumberFillings) {
    EXPECT_EQ(WithNumbers(filling.capability, 4, 9), filling.filled) << filling.what;
  }
}

const Filling kTextFillings[] = {
    {"cursor colour", "\x1b]12;%p1%s\a", "\x1b]12;grey\a"},
    {"a text taken as a number", "\x1b]12;%p1%d\a", ""},
    {"a second parameter", "\x1b]12;%p2%s\a", ""},
    {"termcap style", "\x1b]12;%s\a", ""},
};

TEST(WithTextTest, FillsInOnlyAStringThatTakesItsOneTextAsAText) {
  for (const Filling& filling : kTextFillings) {
    EXPECT_EQ(WithText(filling.capability, "grey"), filling.filled) << filling.what;
  }
}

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
  const int flags = fcntl(terminal_, F_GETFL);
  TerminalOutput output(terminal_, interrupts_);
  const auto start = std::chrono::steady_clock::now();
  output.WriteBriefly(std::string(1 << 20, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(output.GaveUp());
  EXPECT_EQ(fcntl(terminal_, F_GETFL), flags) << "the shell's descriptor is left as it was";
}
}  // namespace
