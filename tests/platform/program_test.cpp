/*
 * Drives the console through ConsoleHarness and checks how a run starts, ends and is cut short.
 * StopOf runs a lambda and hands back the stop it led to, so a test can look at the exit status or
 * signal number first and then at what the terminal shows. A position off the screen ends with
 * status 1, a normal end with 0, a break request with 130, and a terminating signal with its own
 * number. The interrupt flags are set by hand, so no real signal is raised.
 */
#include "platform/program.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/console_harness.h"

namespace {
TEST(ErrorReport, SpellsEachNumberWithABlankBeforeAndAfter) {
  EXPECT_EQ(ErrorReportText(ErrorNumber::kConsoleArgument, static_cast<Place>(123)),
            "Error 5  at pgm-ctr: 123 ");
}

TEST(ErrorReport, EndsTheLineWritesTheReportAndStopsWithFailure) {
  ConsoleHarness h;
  // Column 30 is in the middle of a row, so the report can start at column 1 of row 8 only if the
  // line is ended first.
  h.console.MoveCursor(7, 30);
  const auto stop = ConsoleHarness::StopOf([&] { h.console.MoveCursor(26, 1); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 1);
  EXPECT_EQ(h.terminal.shown.RowText(8).substr(0, 25), "Error 5  at pgm-ctr: 101 ");
  EXPECT_EQ(h.terminal.shown.RowText(7), std::string(80, ' '));
}

TEST(ErrorReport, FromRow24ScrollsRowsOneTo24AndWritesInRow24) {
  ConsoleHarness h;
  h.console.MoveCursor(24, 1);
  h.console.WriteText("LAST LINE");
  h.console.MoveCursor(25, 1);
  h.console.WriteText("ROW 25");
  h.console.MoveCursor(24, 5);
  // Column 81 is one past the edge. Ending the line from row 24 lifts LAST LINE to row 23 and
  // frees row 24 for the report.
  ConsoleHarness::StopOf([&] { h.console.ReadCell(1, 81); });
  const Screen& shown = h.terminal.shown;
  EXPECT_EQ(shown.RowText(23).substr(0, 9), "LAST LINE");
  EXPECT_EQ(shown.RowText(24).substr(0, 25), "Error 5  at pgm-ctr: 102 ");
  EXPECT_EQ(shown.RowText(25).substr(0, 6), "ROW 25");
}

TEST(ErrorReport, WaitsForQueuedTonesFirst) {
  ConsoleHarness h;
  h.console.Beep();
  h.console.Beep();
  h.console.Beep();
  // Only the first tone has had its turn by now; three bells mean the stop let the other two play.
  ConsoleHarness::StopOf([&] { h.console.TabTo(0); });
  EXPECT_EQ(h.terminal.bells, 3);
}

TEST(EndProgram, ShowsTheScreenWaitsForTonesAndStopsWithSuccess) {
  ConsoleHarness h;
  h.console.Beep();
  h.console.Beep();
  h.console.WriteText("bye");
  const auto stop = ConsoleHarness::StopOf([&] { return EndProgram(h.console); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 0);
  EXPECT_EQ(h.terminal.bells, 2);
  EXPECT_EQ(h.terminal.shown.RowText(1).substr(0, 3), "bye");
}

TEST(StartProgram, HidesTheCursorAndLeavesTheScreen) {
  ConsoleHarness h;
  h.console.SetCursorVisible(1);
  h.console.WriteText("kept");
  StartProgram(h.console);
  EXPECT_FALSE(h.console.screen().CursorVisible());
  EXPECT_EQ(h.console.screen().RowText(1).substr(0, 4), "kept");
}

class BreakRequestTest : public testing::Test {
 protected:
  ConsoleHarness h;
};

TEST_F(BreakRequestTest, IsActedOnAtTheNextKeyWhichIsLost) {
  h.terminal.Then([&] { h.interrupts.break_pending = true; });
  h.terminal.Type("ab");
  KeyEvent key;
  // PollKey does not return here, so key keeps the value it was built with.
  const auto stop = ConsoleHarness::StopOf([&] { key = h.console.PollKey(); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 130);
  EXPECT_EQ(key, KeyEvent::None());
  EXPECT_EQ(h.terminal.discards, 1);
  EXPECT_EQ(h.terminal.TakeKey(), KeyEvent::None()) << "type-ahead is emptied";
}

TEST_F(BreakRequestTest, IsActedOnAtTheNextWriteWhichDoesNotHappen) {
  h.console.WriteText("before");
  h.interrupts.break_pending = true;
  const auto stop = ConsoleHarness::StopOf([&] { h.console.WriteText("after"); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 130);
  // The six blanks after the word show that no part of the second text got through.
  EXPECT_EQ(h.terminal.shown.RowText(1).substr(0, 12), "before      ");
}

TEST_F(BreakRequestTest, PollKeyWithNoKeyWaitingGoesOn) {
  h.interrupts.break_pending = true;
  EXPECT_EQ(h.console.PollKey(), KeyEvent::None());
  EXPECT_TRUE(h.interrupts.BreakPending());
}

TEST_F(BreakRequestTest, ATerminatingSignalEndsTheWaitAtOnce) {
  h.terminal.Then([&] { h.interrupts.termination_signal = SIGTERM; });
  h.terminal.Type("x");
  const auto stop = ConsoleHarness::StopOf([&] { h.console.WaitForKey(); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->signal_number, SIGTERM);
}

TEST_F(BreakRequestTest, ATerminatingSignalEndsTheWaitForTones) {
  for (int i = 0; i < 40; ++i) h.console.Beep();
  // Taken after the loop, because a beep on a full queue sleeps too and must not be counted
  // against DrainTones.
  const std::size_t sleeps_before = h.clock.sleeps.size();
  h.interrupts.termination_signal = SIGHUP;
  const auto stop = ConsoleHarness::StopOf([&] { h.console.DrainTones(); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->signal_number, SIGHUP);
  EXPECT_EQ(h.clock.sleeps.size(), sleeps_before + 1) << "over after the first sleep";
}

}  // namespace
