// Faults of the terminal, made the way a user's machine makes them: a
// hang-up with SIGHUP blocked, a terminal nobody reads, modes changed while
// the program was stopped, an entry without sgr0, start-up refusals.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/end_to_end.h"
#include "tests/support/form_expectations.h"

namespace {
// A figure of /proc/PID/status ("VmHWM", peak resident memory), in KiB.
long StatusKiB(pid_t pid, const std::string& field) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 2));
}

// The processor time a running process has used, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;  // up to utime, the 14th
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool InResolutionField(const PtySession& s) {
  return s.CursorRow() == 16 && s.CursorColumn() == 54;
}

// Waits for the child to end without reading its terminal.
std::optional<int> WaitWithoutReading(pid_t pid, std::chrono::milliseconds deadline,
                                      rusage* usage = nullptr) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  rusage ignored{};
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (wait4(pid, &status, WNOHANG, usage != nullptr ? usage : &ignored) == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// The parent left SIGHUP blocked, as some daemons and launchers do; then the
// terminal goes away. The run must end at once, not spin.
TEST_F(EndToEnd, AHangUpWithSighupBlockedEndsTheRunWithoutSpinning) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t hang_up;
    sigemptyset(&hang_up);
    sigaddset(&hang_up, SIGHUP);
    sigprocmask(SIG_BLOCK, &hang_up, nullptr);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl(KESTROVA_BINARY, KESTROVA_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (output.find("Are these") == std::string::npos &&
         output.find("EPSON commands") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_NE(output.find("EPSON commands"), std::string::npos) << "the form was drawn";
  close(master);
  rusage usage{};
  const auto status = WaitWithoutReading(pid, 3s, &usage);
  if (!status) kill(pid, SIGKILL);
  ASSERT_TRUE(status) << "still running after the hang-up";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP);
  const double cpu_seconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu_seconds, 1.0);
  EXPECT_EQ(ConfigBytes(), "");
}

// Redraws pile up in a terminal nobody reads until the program's writes
// stall; SIGTERM must still end it at once, and the terminal's modes are
// given back without waiting for a reader.
TEST_F(EndToEnd, SigtermEndsARunStalledOnATerminalNobodyReadsAndGivesItBack) {
  PtySession::Options options = Options();
  // The shell's own word on the signal would wait for a reader too.
  options.shell_command = "stty -g > modes.before; sh -c 'echo $$ > pid; exec " +
                          std::string(KESTROVA_BINARY) +
                          "' 2>/dev/null; echo $? > status; stty -g > modes.after";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  const pid_t pid = std::stoi(ReadWholeFile(dir.File("pid")));
  for (int i = 0; i < 400; ++i) {
    kill(pid, SIGWINCH);  // each one repaints the whole form
    std::this_thread::sleep_for(2ms);
  }
  kill(pid, SIGTERM);
  const auto status = WaitWithoutReading(s.pid(), 3s);
  ASSERT_TRUE(status) << "still writing to a terminal nobody reads";
  EXPECT_EQ(ReadWholeFile(dir.File("status")), "143\n");
  EXPECT_FALSE(ReadWholeFile(dir.File("modes.before")).empty());
  EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
  EXPECT_EQ(ConfigBytes(), "");
}

// A fault while the terminal reads nothing: the last resort's few bytes do
// not fit either, and are given up; the fault's signal still ends the run
// at once instead of leaving it asleep in the kernel until someone reads.
class AFaultOnATerminalNobodyReads : public EndToEnd, public testing::WithParamInterface<int> {};

TEST_P(AFaultOnATerminalNobodyReads, EndsTheRunWithItsSignal) {
  const int signal_number = GetParam();
  if (KESTROVA_SANITIZED && (signal_number == SIGSEGV || signal_number == SIGBUS)) {
    GTEST_SKIP() << "the sanitizer's own handler reports the fault and is left in place";
  }
  PtySession::Options options = Options();
  options.shell_command = "ulimit -c 0; exec " + std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  for (int i = 0; i < 400; ++i) {
    kill(s.pid(), SIGWINCH);  // each one repaints the whole form
    std::this_thread::sleep_for(2ms);
  }
  kill(s.pid(), signal_number);
  const auto status = WaitWithoutReading(s.pid(), 5s);
  ASSERT_TRUE(status) << "asleep on a terminal nobody reads";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) << *status;
  EXPECT_EQ(ConfigBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, AFaultOnATerminalNobodyReads,
                         testing::Values(SIGABRT, SIGSEGV, SIGBUS),
                         [](const testing::TestParamInfo<int>& info) {
                           return TestNameFrom(sigabbrev_np(info.param));
                         });

// Stopped by SIGSTOP, which it cannot see, the program finds the shell's
// modes on the terminal when it is continued.
TEST_F(EndToEnd, AfterAStopAndAModeChangeSigcontPutsTheProgramsModesBack) {
  PtySession::Options options = Options();
  options.shell_command = "tty > tty.name; echo $$ > pid; exec " + std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  const pid_t pid = std::stoi(ReadWholeFile(dir.File("pid")));
  std::string tty = ReadWholeFile(dir.File("tty.name"));
  tty.erase(tty.find_last_not_of('\n') + 1);
  kill(pid, SIGSTOP);
  s.Pump(100ms);
  ASSERT_EQ(std::system(("stty -F " + tty + " icanon echo ixon").c_str()), 0);
  kill(pid, SIGCONT);
  s.Pump(100ms);
  s.Send("ab");
  ASSERT_TRUE(s.WaitFor(
      [&] { return s.Text(14, 22, 3) == "AB\\" && s.CursorRow() == 14 && s.CursorColumn() == 24; },
      3s))
      << "keys held for a line or echoed: " << s.Row(14);
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
  ConfirmAndExpectRecord(s, "AB\\" + std::string(27, ' ') + "640x200EPSON");
}

// An entry without sgr0 has op: the shell's text after the end must not be
// grey on black.
TEST_F(EndToEnd, AnEntryWithoutSgr0GetsItsColoursResetWithOp) {
  TempDir terminfo;
  const std::string source = terminfo.File("entry.src");
  const std::string make = "infocmp -1 -x xterm-256color | grep -v '^[[:space:]]*sgr0=' > " +
                           source + " && tic -x -o " + terminfo.path() + " " + source +
                           " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  PtySession::Options options = Options();
  options.environment["TERMINFO"] = terminfo.path();
  // The shell outlives the Ctrl+C meant for the program.
  options.shell_command = "trap : INT; " + std::string(KESTROVA_BINARY) + "; printf after";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  EXPECT_EQ(s.CellColours(14, 22), std::pair(7, 0));
  s.Send("\x03");
  s.Pump(50ms);
  s.Send("q");
  ASSERT_TRUE(s.WaitForExit());
  // The prompt's line is just below the form's last line in use.
  ASSERT_TRUE(s.WaitForText(19, 1, "after")) << s.Row(19);
  EXPECT_EQ(s.CellColours(19, 1), std::pair(-1, -1)) << "the terminal's own colours again";
}

struct Refusal {
  const char* what;
  std::string shell_prefix;
  std::string term;
  std::string says;
  // The form cannot be drawn, so the questions come line by line: the end
  // of input ends the run.
  bool asks_line_by_line = false;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.what;
}

class StartUpRefusal : public EndToEnd, public testing::WithParamInterface<Refusal> {};

TEST_P(StartUpRefusal, NamesTheRealCause) {
  if (KESTROVA_SANITIZED && GetParam().shell_prefix.find("ulimit -n") != std::string::npos) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  }
  PtySession::Options options = Options(GetParam().term);
  options.shell_command = GetParam().shell_prefix + "exec " + std::string(KESTROVA_BINARY);
  PtySession s(options);
  if (GetParam().asks_line_by_line) {
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("Data files: [") != std::string::npos; }));
    s.Send("\x04");
  }
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(s.Output().find("kestrova-install: " + GetParam().says), std::string::npos)
      << s.Output();
  // The line-by-line dialogue opens the record as the form does.
  EXPECT_EQ(FileExists(dir.File("CONFIG.KST")), GetParam().asks_line_by_line);
}

const Refusal kRefusals[] = {
    // Room for the loader and the signal pipe, none for the terminfo file;
    // descriptors the test runner passed down are closed first.
    {"few file descriptors", "exec 3>&- 4>&-; ulimit -n 5; ", "xterm-256color",
     "too many open files"},
    {"an unknown type", "", "no-such-terminal",
     "unknown terminal type 'no-such-terminal'; asking line by line", true},
    {"no cursor addressing", "", "dumb", "'dumb' cannot address the cursor; asking line by line",
     true},
    {"no TERM", "unset TERM; ", "xterm-256color", "TERM is not set; asking line by line", true},
    {"a hardcopy type", "", "tty33", "'tty33' is a hardcopy terminal; asking line by line", true},
};
INSTANTIATE_TEST_SUITE_P(Refusals, StartUpRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           return TestNameFrom(info.param.what);
                         });

// A padded entry's report stands where it belongs, without "$<2>" around it.
TEST_F(EndToEnd, AnErrorReportOnAPaddedTerminalHasNoPaddingText) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  for (const char* term : {"vt100", "vt102"}) {
    PtySession s(Options(term));
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(s.Text(2, 1, 26), "Error 75  at pgm-ctr: 201 ") << term;
    EXPECT_EQ(s.Output().find("$<"), std::string::npos) << term;
  }
}
}  // namespace

namespace {
// Letters streamed for seconds, faster than the form takes them: the
// kernel's buffer holds what waits and the sender waits too, so the
// program's memory stays flat, and the Enter after the stream is taken at
// once instead of after everything ever sent.
TEST_F(EndToEnd, AStreamOfLettersKeepsMemoryFlatAndEnterIsTakenWhenItStops) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  const long before = StatusKiB(s.pid(), "VmHWM");
  ASSERT_GT(before, 0);
  std::string letters;
  for (int i = 0; i < 4096; ++i) letters += static_cast<char>('a' + i % 26);
  for (const auto end = std::chrono::steady_clock::now() + 3s;
       std::chrono::steady_clock::now() < end;) {
    s.Send(letters);
  }
  const long grown = StatusKiB(s.pid(), "VmHWM") - before;
  EXPECT_LT(grown, 4096) << "KiB more at the peak after the stream";
  s.Send("\r");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.WaitFor([&] { return InResolutionField(s); }, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s) << "the Enter waited behind the stream";
  EXPECT_EQ(s.Text(14, 22, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ") << "the stream's start is kept";
}

// A paste four times as long costs about four times the processor time, not
// sixteen. One letter over and over changes nothing once the field is full,
// so what is measured is reading and decoding, not drawing.
TEST_F(EndToEnd, APastesCostGrowsInProportionToItsLength) {
  auto cost_of_a_paste = [this](std::size_t length) {
    PtySession s(Options());
    EXPECT_TRUE(WaitForForm(s));
    const double before = CpuSeconds(s.pid());
    s.Send(std::string(length, 'a') + "\r");
    EXPECT_TRUE(s.WaitFor([&] { return InResolutionField(s); }, 60s)) << length;
    const double cost = CpuSeconds(s.pid()) - before;
    // Every key after the paste arrives: the record shows the spaces.
    s.Send("  \r\r\r");
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(ConfigBytes().substr(0, 29), std::string(29, 'A'));
    EXPECT_EQ(ConfigBytes().substr(30), "640x480EPSON");
    return cost;
  };
  // The floor keeps a clock tick or two from making the ratio.
  const double short_paste = std::max(cost_of_a_paste(256 << 10), 0.05);
  const double long_paste = cost_of_a_paste(1 << 20);
  EXPECT_LT(long_paste / short_paste, 8.0)
      << "256 KiB took " << short_paste << " s, 1 MiB " << long_paste << " s";
}
}  // namespace

namespace {
// The keypad stays in numeric mode (the terminal's keypad-local string goes
// out, never the keypad-transmit one), so a terminal with NumLock off sends
// the keypad's arrows as arrows and with NumLock on its digits as digits.
TEST_F(EndToEnd, TheKeypadIsLeftInNumericMode) {
  for (const char* term : {"xterm-256color", "rxvt-unicode-256color", "st-256color"}) {
    const std::string transmit = TerminfoKey(term, "smkx");
    const std::string local = TerminfoKey(term, "rmkx");
    ASSERT_FALSE(transmit.empty()) << term;
    PtySession s(Options(term));
    ASSERT_TRUE(WaitForForm(s)) << term;
    ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
    EXPECT_EQ(s.Output().find(transmit), std::string::npos) << term;
    EXPECT_NE(s.Output().find(local), std::string::npos) << term;
  }
}

// xterm's entry can set the cursor's colour (Cs). The program asks the
// terminal's own with the first frame; the harness's emulator does not
// answer, so the test answers as xterm would.
const std::string kCursorQuery = "\x1b]12;?\a";
const std::string kCursorAnswer = "\x1b]12;rgb:1234/5678/9abc\a";
const std::string kCursorGrey = "\x1b]12;rgb:5f/5f/5f\a";
const std::string kCursorReset = kCursorAnswer;  // the colour named, given back

// The terminal answers the form's question: the cursor is made grey then,
// and the answer is no key.
void AnswerTheCursorQuery(PtySession& s) {
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find(kCursorQuery) != std::string::npos; }));
  s.Send(kCursorAnswer);
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find(kCursorGrey) != std::string::npos; }))
      << "the cursor is made visible over the black once the terminal named its colour";
  EXPECT_EQ(s.Text(14, 22, 4), "A:\\ ");
  EXPECT_EQ(s.Bells(), 0);
}

// The cursor's colour is set once the terminal has answered and the colour
// it named given back last.
void ExpectCursorColourGivenBack(const PtySession& s) {
  const std::size_t set = s.Output().rfind(kCursorGrey);
  ASSERT_NE(set, std::string::npos) << "the cursor is made visible over the black";
  const std::size_t reset = s.Output().rfind(kCursorReset);
  ASSERT_NE(reset, std::string::npos) << "the cursor gets its colour back";
  EXPECT_GT(reset, set);
  EXPECT_EQ(s.Output().find("\x1b]112"), std::string::npos) << "no reset the terminal may ignore";
}

struct CursorEnding {
  const char* name;
  std::function<void(PtySession&)> end;
};

void PrintTo(const CursorEnding& ending, std::ostream* out) {
  *out << ending.name;
}

const CursorEnding kCursorEndings[] = {
    {"the commit", [](PtySession& s) { s.Send("\r\r\r\r"); }},
    {"Ctrl+C then a key",
     [](PtySession& s) {
       s.Send("\x03");
       s.Pump(50ms);
       s.Send("q");
     }},
    {"SIGTERM", [](PtySession& s) { kill(s.pid(), SIGTERM); }},
    {"SIGHUP", [](PtySession& s) { kill(s.pid(), SIGHUP); }},
    {"SIGQUIT", [](PtySession& s) { kill(s.pid(), SIGQUIT); }},
};

class CursorColourGivenBack : public EndToEnd, public testing::WithParamInterface<CursorEnding> {};

TEST_P(CursorColourGivenBack, AtTheEnd) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  AnswerTheCursorQuery(s);
  GetParam().end(s);
  ASSERT_TRUE(s.WaitForExit());
  ExpectCursorColourGivenBack(s);
}

INSTANTIATE_TEST_SUITE_P(Endings, CursorColourGivenBack, testing::ValuesIn(kCursorEndings),
                         [](const testing::TestParamInfo<CursorEnding>& info) {
                           return TestNameFrom(info.param.name);
                         });

// An answer that comes split, its Esc first, is still no key while it is
// awaited: the Esc does not empty the field, nor is the rest typed into it.
TEST_F(EndToEnd, ASplitAnswerToTheCursorQueryIsNoKey) {
  for (const auto pause : {60ms, 1000ms}) {
    PtySession s(Options());
    ASSERT_TRUE(WaitForForm(s));
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find(kCursorQuery) != std::string::npos; }));
    s.Send(kCursorAnswer.substr(0, 1));
    s.Pump(pause);
    s.Send(kCursorAnswer.substr(1));
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find(kCursorGrey) != std::string::npos; }))
        << pause.count() << " ms";
    s.Send("B");  // a key after the answer shows where the field stands
    ASSERT_TRUE(s.WaitForText(14, 22, "B:\\ ")) << pause.count() << " ms";
    EXPECT_EQ(s.Bells(), 0) << pause.count() << " ms";
  }
}

// An Esc pressed while the answer is awaited still empties the field, once
// the wait for the answer is over, and the keys after it are typed.
TEST_F(EndToEnd, AnEscPressedWhileTheAnswerIsAwaitedStillActs) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find(kCursorQuery) != std::string::npos; }));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText(14, 22, "    ", 3s)) << s.Row(14);
  s.Send("B");
  ASSERT_TRUE(s.WaitForText(14, 22, "B   ")) << s.Row(14);
  EXPECT_EQ(s.Bells(), 0);
}

// A report before any frame asks nothing and sets nothing: no answer could
// come back before the end, to be typed at the shell.
TEST_F(EndToEnd, AnErrorReportAtTheStartLeavesTheCursorColourAlone) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession s(Options());
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(s.Output().find("\x1b]12;"), std::string::npos);
}

// A terminal that never names its colour keeps it: asked once, nothing set.
TEST_F(EndToEnd, NoAnswerToTheCursorQueryLeavesTheCursorColourAlone) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
  const std::string& out = s.Output();
  ASSERT_NE(out.find(kCursorQuery), std::string::npos);
  EXPECT_EQ(out.find(kCursorQuery, out.find(kCursorQuery) + 1), std::string::npos) << "asked once";
  EXPECT_EQ(out.find("\x1b]12;rgb"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]112"), std::string::npos);
}

// Ctrl+Z gives the shell its cursor colour; fg makes it grey again.
TEST_F(EndToEnd, CtrlZResetsTheCursorColourAndFgSetsItAgain) {
  PtySession s(ShellOptions());
  ASSERT_TRUE(StartFromTheShell(s));
  ASSERT_TRUE(WaitForForm(s));
  AnswerTheCursorQuery(s);
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Output().rfind(kCursorReset) != std::string::npos &&
           s.Output().rfind(kCursorReset) > s.Output().rfind(kCursorGrey);
  })) << "stopped, the cursor has the shell's colour";
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("Stopped") != std::string::npos; }));
  const std::size_t stopped_at = s.Output().size();
  s.Send("fg\r");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Output().find(kCursorGrey, stopped_at) != std::string::npos;
  })) << "continued, the cursor is grey again";
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\r\r\r\r");
  ASSERT_TRUE(s.WaitFor([&] {
    return ConfigBytes().size() == 42 &&
           s.Output().rfind(kCursorReset) > s.Output().rfind(kCursorGrey);
  })) << "the end gives the cursor its colour back";
  s.Send("exit\r");
  s.WaitForExit();
}

// Where the entry cannot set the cursor's colour, nothing is tried. The
// entry is made here without Cs and Cr: the system's entries gain them from
// one release to the next.
TEST_F(EndToEnd, NoCursorColourWhereTheEntryHasNone) {
  TempDir terminfo;
  const std::string source = terminfo.File("entry.src");
  const std::string make = "infocmp -1 -x xterm-256color | grep -v '^[[:space:]]*C[sr]=' > " +
                           source + " && tic -x -o " + terminfo.path() + " " + source +
                           " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  const std::string premise = "TERMINFO=" + terminfo.path() +
                              " infocmp -1 -x xterm-256color | grep -q '^[[:space:]]*C[sr]='";
  ASSERT_NE(std::system(premise.c_str()), 0) << "the entry made still sets the cursor's colour";
  PtySession::Options options = Options();
  options.environment["TERMINFO"] = terminfo.path();
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
  EXPECT_EQ(s.Output().find("\x1b]12;"), std::string::npos);
  EXPECT_EQ(s.Output().find("\x1b]112"), std::string::npos);
}

// Too small a window shows its notice light grey on black like the form,
// whether the terminal's clear fills with the colour set (xterm) or not
// (screen).
TEST_F(EndToEnd, TheSmallWindowNoticeIsInTheFormsColours) {
  for (const char* term : {"xterm-256color", "screen-256color"}) {
    PtySession::Options options = Options(term);
    options.rows = 20;
    PtySession s(options);
    ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24.")) << term;
    ASSERT_TRUE(s.WaitFor([&] { return s.CellColours(20, 40) == std::pair(7, 0); })) << term;
    EXPECT_EQ(s.CellColours(1, 1), std::pair(7, 0)) << term;
    EXPECT_EQ(s.CellColours(10, 80), std::pair(7, 0)) << term;
  }
}
}  // namespace

namespace {
// An entry whose parameterised strings would make the terminal library read
// a number as the address of a text: such a string is a missing capability,
// never a crash.
struct HostileEntry {
  const char* what;
  std::string capability;  // as infocmp writes it, replacing the entry's own
  bool form_drawn;
  std::string never_sent;  // what the capability would have sent
};

void PrintTo(const HostileEntry& entry, std::ostream* out) {
  *out << entry.what;
}

class HostileTerminfo : public EndToEnd, public testing::WithParamInterface<HostileEntry> {};

TEST_P(HostileTerminfo, IsAMissingCapability) {
  TempDir terminfo;
  const std::string name = GetParam().capability.substr(0, GetParam().capability.find('='));
  const std::string source = terminfo.File("entry.src");
  {
    std::ofstream replacement(terminfo.File("replacement"));
    replacement << "\t" << GetParam().capability << ",\n";
  }
  const std::string make = "{ infocmp -1 -x xterm-256color | grep -v '^[[:space:]]*" + name +
                           "='; cat " + terminfo.File("replacement") + "; } > " + source +
                           " && tic -x -o " + terminfo.path() + " " + source + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  PtySession::Options options = Options();
  options.environment["TERMINFO"] = terminfo.path();
  PtySession s(options);
  if (!GetParam().form_drawn) {
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("Data files: [") != std::string::npos; }));
    s.Send("\x04");  // asked line by line instead: the end of input ends it
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(s.Output().find("cannot address the cursor"), std::string::npos) << s.Output();
    return;
  }
  ASSERT_TRUE(WaitForForm(s));
  ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
  EXPECT_EQ(s.Output().find(GetParam().never_sent), std::string::npos);
}

const HostileEntry kHostileEntries[] = {
    {"cursor address taking a text", "cup=\\E[%p1%s;%p2%dH", false, ""},
    {"colour taking a text", "setaf=\\E[3%p1%sm", true, "\x1b[40m"},
    {"cursor colour asking for a second text", "Cs=\\E]12;%p2%s\\007", true, "\x1b]12;"},
};
INSTANTIATE_TEST_SUITE_P(Entries, HostileTerminfo, testing::ValuesIn(kHostileEntries),
                         [](const testing::TestParamInfo<HostileEntry>& info) {
                           return TestNameFrom(info.param.what);
                         });
}  // namespace

namespace {
// Run by root, the program loads no terminfo entry from a place another
// user could have put it in: such an entry could send anything to root's
// terminal (a title, OSC 52 into the clipboard).
struct EntryPlace {
  const char* what;
  std::string variable;  // TERMINFO, TERMINFO_DIRS or HOME (for ~/.terminfo)
  std::string chown;     // what of the place another user owns: "", "dir" or "file"
  mode_t mode;           // the directory's
  bool honoured;
};

void PrintTo(const EntryPlace& place, std::ostream* out) {
  *out << place.what;
}

class TerminfoPlaceOwner : public EndToEnd, public testing::WithParamInterface<EntryPlace> {};

TEST_P(TerminfoPlaceOwner, DecidesWhetherRootLoadsTheEntry) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for root";
  const EntryPlace& place = GetParam();
  TempDir home;
  const std::string directory =
      place.variable == "HOME" ? home.File(".terminfo") : home.File("entries");
  const std::string source = home.File("entry.src");
  const std::string make = "mkdir -p " + directory + " && infocmp -1 -x xterm-256color | grep -v " +
                           "'^[[:space:]]*civis=' > " + source +
                           R"( && printf '\tcivis=\\E[?25l\\E]2;PLANTED\\007,\n' >> )" + source +
                           " && tic -x -o " + directory + " " + source + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  const std::string entry = directory + "/x/xterm-256color";
  ASSERT_TRUE(FileExists(entry));
  if (place.chown == "dir") {
    ASSERT_EQ(std::system(("chown -R 65534 " + directory).c_str()), 0);
  } else if (place.chown == "file") {
    ASSERT_EQ(chown(entry.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(directory.c_str(), place.mode), 0);
  PtySession::Options options = Options();
  options.environment[place.variable] = place.variable == "HOME" ? home.path() : directory;
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
  EXPECT_EQ(s.Output().find("PLANTED") != std::string::npos, place.honoured);
}

const EntryPlace kEntryPlaces[] = {
    {"TERMINFO of root's own", "TERMINFO", "", 0755, true},
    {"TERMINFO another user owns", "TERMINFO", "dir", 0755, false},
    {"TERMINFO others may write", "TERMINFO", "", 0777, false},
    {"TERMINFO its group may write", "TERMINFO", "", 0775, false},
    {"TERMINFO of root's own with another user's entry", "TERMINFO", "file", 0755, false},
    {"TERMINFO_DIRS of root's own", "TERMINFO_DIRS", "", 0755, true},
    {"TERMINFO_DIRS another user owns", "TERMINFO_DIRS", "dir", 0755, false},
    {"TERMINFO_DIRS its group may write", "TERMINFO_DIRS", "", 0775, false},
    {"a home terminfo of root's own", "HOME", "", 0755, true},
    {"a home terminfo another user owns", "HOME", "dir", 0755, false},
    {"a home terminfo its group may write", "HOME", "", 0775, false},
};
INSTANTIATE_TEST_SUITE_P(Places, TerminfoPlaceOwner, testing::ValuesIn(kEntryPlaces),
                         [](const testing::TestParamInfo<EntryPlace>& info) {
                           return TestNameFrom(info.param.what);
                         });
}  // namespace

namespace {
// The system's own directory of entries that holds xterm-256color.
std::optional<std::string> SystemEntryPlace() {
  for (const char* place :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
    if (FileExists(std::string(place) + "/x/xterm-256color")) return place;
  }
  return std::nullopt;
}

// Another user swaps a link between two places, over and over, until killed.
pid_t SwapLinkAsUser(int uid, const std::string& link, const std::string& first,
                     const std::string& second) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0) _exit(1);
  const std::string fresh = link + ".new";
  for (unsigned round = 0;; ++round) {
    unlink(fresh.c_str());
    if (symlink((round % 2 == 0 ? first : second).c_str(), fresh.c_str()) != 0) _exit(2);
    if (rename(fresh.c_str(), link.c_str()) != 0) _exit(3);
  }
}
}  // namespace

// Root's TERMINFO names a link in another user's home, which that user
// points now at the system's entries and now at his own, whose clear would
// send anything to root's terminal. Whichever the program found, it must
// load from that place, never from the one the link leads to a moment later.
TEST_F(EndToEnd, RootLoadsNoEntryThroughALinkAnotherUserSwaps) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for root";
  std::string reason;
  const std::optional<int> uid = UnprivilegedUid(&reason);
  if (!uid) GTEST_SKIP() << reason;
  const std::optional<std::string> system_place = SystemEntryPlace();
  if (!system_place) GTEST_SKIP() << "no system entry for xterm-256color";
  TempDir home;
  const std::string own = home.File("own");
  const std::string source = home.File("entry.src");
  const std::string make = "infocmp -1 -x xterm-256color | grep -v '^[[:space:]]*clear=' > " +
                           source + R"( && printf '\tclear=\\E]2;PLANTED\\007\\E[H\\E[2J,\n' >> )" +
                           source + " && mkdir " + own + " && tic -x -o " + own + " " + source +
                           " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  ASSERT_EQ(std::system(("chown -R " + std::to_string(*uid) + " " + home.path()).c_str()), 0);
  const std::string link = home.File("tilink");
  ASSERT_EQ(symlink(system_place->c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), static_cast<uid_t>(*uid), static_cast<gid_t>(-1)), 0);
  const pid_t swapper = SwapLinkAsUser(*uid, link, *system_place, own);
  ASSERT_GT(swapper, 0);
  PtySession::Options options = Options();
  options.environment["TERMINFO"] = link;
  int runs = 0;
  for (; runs < 400 && !HasFailure(); ++runs) {
    PtySession s(options);
    EXPECT_TRUE(WaitForForm(s)) << "run " << runs << ":\n" << s.Screen();
    kill(s.pid(), SIGTERM);
    EXPECT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.Output().find("PLANTED"), std::string::npos) << "run " << runs << " sent it";
  }
  kill(swapper, SIGKILL);
  int status = 0;
  waitpid(swapper, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper stopped early: " << status;
}
