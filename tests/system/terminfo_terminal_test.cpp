/*
 * Runs a TerminfoTerminal on one end of a pseudo-terminal while the test plays the user at the
 * other. Key bytes written to the master must come out as a key event, and a screen that is shown
 * must come back as bytes on the master.
 */
#include "system/terminfo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/pc_keys.h"
#include "tests/support/fake_interrupts.h"

namespace {
// The terminal's descriptors are a pseudo-terminal of 80x25, an xterm; the
// test's own standard input and output are never touched.
class GivenDescriptors : public testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, &size), 0);
    // Without this the read loop in Written would block once the terminal's output is drained,
    // instead of ending on a failed read.
    ASSERT_EQ(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK), 0);
    if (const char* was = std::getenv("TERM")) saved_term_ = was;
    setenv("TERM", "xterm", 1);
  }
  void TearDown() override {
    if (saved_term_) {
      setenv("TERM", saved_term_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
    close(master_);
    close(terminal_);
  }
  // Everything the terminal side has written so far.
  std::string Written() const {
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    return out;
  }

  int master_ = -1;
  int terminal_ = -1;
  std::optional<std::string> saved_term_;
  FakeInterrupts interrupts;
};

TEST_F(GivenDescriptors, KeysAreReadAndTheScreenIsWrittenWhereTheTerminalWasGiven) {
  std::string written;
  {
    TerminfoTerminal terminal(interrupts, terminal_, terminal_);
    ASSERT_EQ(write(master_, "\x1b[D", 3), 3);
    KeyEvent event;
    // One wait need not yield a key, so it tries up to 50 times, 100 ms each: about 5 s at most
    // before the comparison fails.
    for (int waits = 0; waits < 50 && event.kind == KeyEvent::Kind::kNone; ++waits) {
      terminal.WaitForInput(std::chrono::milliseconds(100));
      event = terminal.TakeKey();
    }
    EXPECT_EQ(event, KeyEvent::Key(pc_key::Extended(pc_key::kLeft)));
    Screen screen;
    screen.ClearScreen();
    screen.WriteText("GIVEN");
    terminal.Show(screen);
    // Taken while the terminal still exists, so the text found cannot come from its destructor.
    written = Written();
  }
  EXPECT_NE(written.find("GIVEN"), std::string::npos);
}
}  // namespace
