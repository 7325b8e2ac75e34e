// Every way the program ends gives the terminal back; Ctrl+Z, resizes and
// other signals in between.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/e2e/end_to_end.h"

namespace {
// One way of ending a run: how the run is set up, what is done to it, the
// status the shell sees and what must hold afterwards.
struct Ending {
  const char* name;
  std::function<void(const TempDir&, PtySession::Options&)> prepare;
  std::function<void(PtySession&, const TempDir&)> end;
  std::string status;
  std::function<void(PtySession&, const TempDir&)> afterwards;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

// The cells that keep colours of the program's once the terminal is its
// own again, as "row,column" each; empty when there are none.
std::string CellsInTheFormsColours(const PtySession& s) {
  std::string found;
  for (int row = 1; row <= s.Rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (s.CellColours(row, column) != std::pair(-1, -1)) {
        found += " " + std::to_string(row) + "," + std::to_string(column);
      }
    }
  }
  return found;
}

void SetUpNothing(const TempDir& /*dir*/, PtySession::Options& /*options*/) {}
void CheckNothingMore(PtySession& /*s*/, const TempDir& /*dir*/) {}
void EndsByItself(PtySession& /*s*/, const TempDir& /*dir*/) {}

void NothingWritten(PtySession& /*s*/, const TempDir& dir) {
  EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), "") << "nothing written";
}

// Waits for the form, types a letter, then sends the signal to the program.
std::function<void(PtySession&, const TempDir&)> SignalAfterALetter(int signal_number) {
  return [signal_number](PtySession& s, const TempDir& dir) {
    ASSERT_TRUE(WaitForForm(s));
    s.Send("q");
    ASSERT_TRUE(s.WaitForText(14, 22, "Q:\\"));
    kill(std::stoi(ReadWholeFile(dir.File("pid"))), signal_number);
  };
}

// Ctrl+C as the terminal sends it, then the key at which the run ends.
std::function<void(PtySession&, const TempDir&)> CtrlCThenAKey(const std::string& ctrl_c,
                                                               const std::string& key) {
  return [ctrl_c, key](PtySession& s, const TempDir&) {
    ASSERT_TRUE(WaitForForm(s));
    s.Send(ctrl_c);
    ASSERT_TRUE(s.WaitForQuiet(50ms));
    s.Send(key);
  };
}

const Ending kEndings[] = {
    {"the commit", SetUpNothing,
     [](PtySession& s, const TempDir&) {
       ASSERT_TRUE(WaitForForm(s));
       s.Send("\r\r\r");
       ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
       s.Send("\r");
     },
     "0", CheckNothingMore},
    {"Ctrl+C then a key", SetUpNothing, CtrlCThenAKey("\x03", "\r"), "130", NothingWritten},
    // xterm's modifyOtherKeys sends Ctrl+C as a sequence, which the line
    // discipline does not turn into SIGINT: it is Ctrl+Break all the same.
    {"Ctrl+C as modifyOtherKeys sends it, then a key", SetUpNothing,
     CtrlCThenAKey("\x1b[27;5;99~", "\r"), "130", NothingWritten},
    {"Ctrl+C in the CSI u form, then a key", SetUpNothing, CtrlCThenAKey("\x1b[99;5u", "x"), "130",
     NothingWritten},
    {"SIGTERM", SetUpNothing, SignalAfterALetter(SIGTERM), "143", NothingWritten},
    {"SIGHUP", SetUpNothing, SignalAfterALetter(SIGHUP), "129", NothingWritten},
    {"SIGQUIT", SetUpNothing, SignalAfterALetter(SIGQUIT), "131", NothingWritten},
    // Every other signal whose default action ends the program, as a timer,
    // a CPU limit or a stray kill sends it.
    {"SIGUSR1", SetUpNothing, SignalAfterALetter(SIGUSR1), "138", NothingWritten},
    {"SIGUSR2", SetUpNothing, SignalAfterALetter(SIGUSR2), "140", NothingWritten},
    {"SIGPIPE", SetUpNothing, SignalAfterALetter(SIGPIPE), "141", NothingWritten},
    {"SIGALRM", SetUpNothing, SignalAfterALetter(SIGALRM), "142", NothingWritten},
    {"SIGSTKFLT", SetUpNothing, SignalAfterALetter(SIGSTKFLT), "144", NothingWritten},
    {"SIGXCPU", SetUpNothing, SignalAfterALetter(SIGXCPU), "152", NothingWritten},
    {"SIGVTALRM", SetUpNothing, SignalAfterALetter(SIGVTALRM), "154", NothingWritten},
    {"SIGPROF", SetUpNothing, SignalAfterALetter(SIGPROF), "155", NothingWritten},
    {"SIGIO", SetUpNothing, SignalAfterALetter(SIGIO), "157", NothingWritten},
    {"SIGPWR", SetUpNothing, SignalAfterALetter(SIGPWR), "158", NothingWritten},
    {"SIGRTMIN", SetUpNothing, SignalAfterALetter(SIGRTMIN), std::to_string(128 + SIGRTMIN),
     NothingWritten},
    {"SIGRTMAX", SetUpNothing, SignalAfterALetter(SIGRTMAX), std::to_string(128 + SIGRTMAX),
     NothingWritten},
    // The first real-time signals, which the C library keeps for itself.
    {"signal 32", SetUpNothing, SignalAfterALetter(32), "160", NothingWritten},
    {"signal 33", SetUpNothing, SignalAfterALetter(33), "161", NothingWritten},
    {"line by line on an unknown type, to the end of input",
     [](const TempDir&, PtySession::Options& options) {
       options.environment["TERM"] = "no-such-terminal";
     },
     [](PtySession& s, const TempDir&) {
       ASSERT_TRUE(
           s.WaitFor([&] { return s.Output().find("Data files: [") != std::string::npos; }));
       s.Send("\x04");  // the terminal's end of input
     },
     "1",
     [](PtySession& s, const TempDir& dir) {
       EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), "") << "nothing written";
       EXPECT_NE(s.Output().find("unknown terminal type 'no-such-terminal'; asking line by line"),
                 std::string::npos);
       EXPECT_NE(s.Output().find("end of input; nothing was written"), std::string::npos);
     }},
    {"an error stop",
     [](const TempDir& dir, PtySession::Options&) {
       ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
     },
     EndsByItself, "1", CheckNothingMore},
};

// The program runs between two readings of the terminal's modes, under a
// shell that outlives a Ctrl+C meant for the program.
class TerminalGivenBack : public EndToEnd, public testing::WithParamInterface<Ending> {};

TEST_P(TerminalGivenBack, ModesAndCursorAreAsBefore) {
  const Ending& ending = GetParam();
  PtySession::Options options = Options();
  options.shell_command = "trap : INT; stty -g > modes.before; sh -c 'echo $$ > pid; exec " +
                          std::string(KESTROVA_BINARY) +
                          "'; echo $? > status; stty -g > modes.after";
  ending.prepare(dir, options);
  PtySession s(options);
  ending.end(s, dir);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadWholeFile(dir.File("status")), ending.status + "\n");
  EXPECT_FALSE(ReadWholeFile(dir.File("modes.before")).empty());
  EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
  EXPECT_TRUE(s.CursorVisible());
  const std::string coloured = CellsInTheFormsColours(s);
  EXPECT_EQ(coloured, "") << "in the form's colours:" << coloured.substr(0, 200);
  ending.afterwards(s, dir);
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalGivenBack, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return TestNameFrom(info.param.name);
                         });

// The program dies of the signal itself, as its parent expects, once it has
// given the terminal back (each is a row of the table above as well).
class EndedBySignal : public EndToEnd, public testing::WithParamInterface<int> {};

TEST_P(EndedBySignal, TheProgramDiesOfThatSignal) {
  const int signal_number = GetParam();
  Play({.name = strsignal(signal_number),
        .steps = {TheFormIsUp(),
                  {.keys = "q", .shows = {{14, 22, "Q:\\"}}},
                  {.action = [signal_number](PtySession& s) { kill(s.pid(), signal_number); }}},
        .signal = signal_number,
        .file = ""});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         testing::Values(SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,
                                         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return TestNameFrom(name != nullptr ? name
                                                               : "RT" + std::to_string(info.param));
                         });

// The program's own faults (SIGABRT is std::terminate's), or the same
// signals sent by another process: nothing else is in order after them, but
// the terminal's modes, its attributes and its cursor come back before the
// signal's default action ends the run.
class EndedByAFault : public EndToEnd, public testing::WithParamInterface<int> {};

TEST_P(EndedByAFault, ModesAndCursorComeBackFirst) {
  const int signal_number = GetParam();
  const bool sanitizer_handles =
      signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
  if (KESTROVA_SANITIZED && sanitizer_handles) {
    GTEST_SKIP() << "the sanitizer's own handler reports the fault and is left in place";
  }
  PtySession::Options options = Options();
  options.shell_command =
      "ulimit -c 0; trap : INT; stty -g > modes.before; sh -c 'echo $$ > pid; "
      "exec " +
      std::string(KESTROVA_BINARY) + "'; echo $? > status; stty -g > modes.after";
  PtySession s(options);
  SignalAfterALetter(signal_number)(s, dir);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadWholeFile(dir.File("status")), std::to_string(128 + signal_number) + "\n");
  EXPECT_FALSE(ReadWholeFile(dir.File("modes.before")).empty());
  EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), "") << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Faults, EndedByAFault,
                         testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS),
                         [](const testing::TestParamInfo<int>& info) {
                           return TestNameFrom(sigabbrev_np(info.param));
                         });

// Twenty rounds of SIGWINCH, SIGCHLD and SIGCONT, each followed by a letter.
void SignalsBetweenLetters(PtySession& s) {
  for (int round = 0; round < 20; ++round) {
    for (int signal_number : {SIGWINCH, SIGCHLD, SIGCONT}) kill(s.pid(), signal_number);
    s.Send(std::string(1, static_cast<char>('a' + round % 26)));
  }
}

TEST_F(EndToEnd, SignalsThatAreNotStopsNeitherEndTheProgramNorLoseAKey) {
  Play({.name = "signals that are not stops",
        .steps = {TheFormIsUp(),
                  {.shows = {{14, 22, "ABCDEFGHIJKLMNOPQRST"}},
                   .quiet = true,
                   .action = SignalsBetweenLetters},
                  {.keys = "\r\r\r\r"}},
        .status = 0,
        .file = RecordBytes("ABCDEFGHIJKLMNOPQRST\\", "640x200", "EPSON")});
}

TEST_F(EndToEnd, CtrlZGivesTheTerminalBackBgLeavesItToTheShellAndFgRedrawsTheForm) {
  PtySession s(ShellOptions());
  ASSERT_TRUE(StartFromTheShell(s));
  ASSERT_TRUE(WaitForForm(s));
  s.Send("xy");
  ASSERT_TRUE(s.WaitForText(14, 22, "XY\\"));
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor([&] {
    for (int row = 1; row <= 25; ++row) {
      if (s.Row(row).find("Stopped") != std::string::npos) return true;
    }
    return false;
  })) << "the shell reports the stopped job";
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(CellsInTheFormsColours(s), "") << "while stopped";
  // Continued in the background, the program leaves the terminal to the
  // shell and stops as a job that wants the terminal.
  s.Send("bg\r");
  ASSERT_TRUE(s.WaitForQuiet(200ms));
  s.Send("echo still the shell\r");
  ASSERT_TRUE(s.WaitFor([&] {
    for (int row = 1; row <= 25; ++row) {
      if (s.Row(row).rfind("still the shell", 0) == 0) return true;
    }
    return false;
  })) << "the shell's command ran";
  ASSERT_TRUE(s.WaitFor([&] {
    int stops = 0;
    for (int row = 1; row <= 25; ++row) stops += s.Row(row).find("Stopped") != std::string::npos;
    return stops == 2;
  })) << "the job stopped again, for the terminal";
  s.Send("fg\r");
  // The field as it was, with the cursor after the two letters typed.
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Text(14, 22, 3) == "XY\\" && s.CursorRow() == 14 && s.CursorColumn() == 24;
  }));
  ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?"));
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
  EXPECT_EQ(s.Row(1), std::string(80, ' ')) << "the form is redrawn whole";
  FinishTheResumedFormFromTheShell(s);
}
}  // namespace

namespace {
// Memory failing at each allocation of a whole run in turn, once or from
// there on (tests/e2e/memory_full_preload.cpp makes the failures): the run
// either never met the failure (the memory the program set aside served)
// and commits, or ends with one line on memory and status 1; either way the
// terminal's modes are given back and the cursor shows. Never an abort, a
// crash, the terminal library's own words or a terminal "unknown".
struct AllocationFailures {
  const char* variable;  // how the preload is told where memory runs out
  int first;             // the first allocation of this block to fail
};

void PrintTo(const AllocationFailures& block, std::ostream* out) {
  *out << block.variable << " from " << block.first;
}

constexpr int kBlock = 10;
constexpr int kPositions = 130;  // a whole run makes about a hundred

std::vector<AllocationFailures> AllocationBlocks() {
  std::vector<AllocationFailures> blocks;
  for (const char* variable : {"KESTROVA_FAIL_ALLOCATION", "KESTROVA_MEMORY_FULL_FROM"}) {
    for (int first = 1; first <= kPositions; first += kBlock) blocks.push_back({variable, first});
  }
  return blocks;
}

class MemoryFailing : public EndToEnd, public testing::WithParamInterface<AllocationFailures> {};

TEST_P(MemoryFailing, EndsInOrderWithOneLineOrCommits) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator comes first, not a preload";
  for (int position = GetParam().first; position < GetParam().first + kBlock; ++position) {
    TempDir here;
    const std::string where = std::string(GetParam().variable) + "=" + std::to_string(position);
    PtySession::Options options = Options();
    options.directory = here.path();
    options.shell_command =
        "stty -g > modes.before; env " + where +
        " KESTROVA_FAILURE_NOTE=failed LD_PRELOAD=" + std::string(KESTROVA_MEMORY_FULL_PRELOAD) +
        " " + std::string(KESTROVA_BINARY) + " 2> err; echo $? > status; stty -g > modes.after";
    PtySession s(options);
    ASSERT_TRUE(s.WaitFor([&] {
      return FileExists(here.File("modes.after")) || s.Text(18, 10, 9) == "Does your";
    })) << where;
    s.Send("c:\\data\r \r\r\r");
    ASSERT_TRUE(s.WaitForExit()) << where;
    const std::string status = ReadWholeFile(here.File("status"));
    const std::string err = ReadWholeFile(here.File("err"));
    EXPECT_EQ(ReadWholeFile(here.File("modes.after")), ReadWholeFile(here.File("modes.before")))
        << where;
    EXPECT_TRUE(s.CursorVisible()) << where;
    if (status == "0\n") {
      EXPECT_EQ(err, "") << where;
      EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")),
                RecordBytes("C:\\DATA\\", "640x350", "EPSON"))
          << where;
      continue;
    }
    EXPECT_TRUE(FileExists(here.File("failed"))) << where << ": " << status << err;
    EXPECT_EQ(status, "1\n") << where << ": " << err;
    EXPECT_TRUE(err == "kestrova-install: Program too big to fit in memory\n" ||
                err == "kestrova-install: Not enough memory (error 7 at 105)\n")
        << where << ": " << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Allocations, MemoryFailing, testing::ValuesIn(AllocationBlocks()),
                         [](const testing::TestParamInfo<AllocationFailures>& info) {
                           return TestNameFrom(std::string(info.param.variable) + "_" +
                                               std::to_string(info.param.first));
                         });
}  // namespace

namespace {
// The bytes typed that wait for a process to read them from its terminal.
std::size_t BytesWaitingFor(pid_t pid) {
  const std::string input = "/proc/" + std::to_string(pid) + "/fd/0";
  const int fd = open(input.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int waiting = -1;
  if (fd >= 0) {
    if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = -1;
    close(fd);
  }
  return waiting < 0 ? 0 : static_cast<std::size_t>(waiting);
}

bool ShellShowsStopped(const PtySession& s) {
  for (int row = 1; row <= s.Rows(); ++row) {
    if (s.Row(row).find("Stopped") != std::string::npos) return true;
  }
  return false;
}
}  // namespace

// Every Ctrl+Z gives the terminal back, not only the first: after fg the
// stop is the program's own again.
TEST_F(EndToEnd, ASecondCtrlZAfterFgGivesTheTerminalBackAgain) {
  PtySession s(ShellOptions());
  ASSERT_TRUE(StartFromTheShell(s));
  ASSERT_TRUE(WaitForForm(s));
  s.Send("xy");
  ASSERT_TRUE(s.WaitForText(14, 22, "XY\\"));
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    s.Send("\x1a");
    // The form redrawn after fg has cleared the shell's report of the last.
    ASSERT_TRUE(s.WaitFor([&] { return ShellShowsStopped(s); })) << s.Screen();
    // The shell's prompt after the report: what it shows is the terminal's own.
    ASSERT_TRUE(s.WaitForQuiet(100ms));
    EXPECT_TRUE(s.CursorVisible());
    EXPECT_EQ(CellsInTheFormsColours(s), "");
    s.Send("fg\r");
    ASSERT_TRUE(s.WaitFor([&] {
      return s.Text(14, 22, 3) == "XY\\" && s.CursorRow() == 14 && s.CursorColumn() == 24 &&
             s.Row(1) == std::string(80, ' ');
    })) << s.Screen();
  }
  FinishTheResumedFormFromTheShell(s);
}

// Ctrl+C, then a paste longer than one read: the run ends at the first key
// and the rest of the paste is thrown away, not left for the shell to run.
// The program is held while the paste is typed, so that all of it waits in
// the terminal before the program reads any: the kernel hands a paste over
// in pieces, and one that came only after the run had ended would be the
// shell's by right.
TEST_F(EndToEnd, APasteAfterCtrlCNeverReachesTheShell) {
  PtySession::Options options = Options();
  options.shell_command = "trap : INT; sh -c 'echo $$ > pid; exec " + std::string(KESTROVA_BINARY) +
                          "'; echo $? > status; stty -icanon min 0 time 3; cat > rest";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  const pid_t pid = std::stoi(ReadWholeFile(dir.File("pid")));
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  kill(pid, SIGSTOP);
  const std::string paste(3000, 'p');
  s.Send(paste);
  ASSERT_TRUE(s.WaitFor([&] { return BytesWaitingFor(pid) == paste.size(); }))
      << BytesWaitingFor(pid) << " bytes of the paste wait";
  kill(pid, SIGCONT);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadWholeFile(dir.File("status")), "130\n");
  EXPECT_EQ(ReadWholeFile(dir.File("rest")), "") << "left to the shell";
  EXPECT_EQ(ConfigBytes(), "");
}
