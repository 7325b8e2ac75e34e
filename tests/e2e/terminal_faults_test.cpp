// Faults of the terminal, made the way a user's machine makes them: a
// hang-up with SIGHUP blocked, a terminal nobody reads, modes changed while
// the program was stopped, an entry without sgr0, start-up refusals.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/end_to_end.h"
#include "tests/support/form_expectations.h"

namespace {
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
// block; SIGTERM must still end it, and giving the terminal back must not
// wait for a reader either.
TEST_F(EndToEnd, SigtermEndsARunBlockedOnATerminalNobodyReads) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  for (int i = 0; i < 400; ++i) {
    kill(s.pid(), SIGWINCH);  // each one repaints the whole form
    std::this_thread::sleep_for(2ms);
  }
  kill(s.pid(), SIGTERM);
  const auto status = WaitWithoutReading(s.pid(), 3s);
  ASSERT_TRUE(status) << "still writing to a terminal nobody reads";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_EQ(ConfigBytes(), "");
}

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
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(s.Output().find("kestrova-install: " + GetParam().says), std::string::npos)
      << s.Output();
  EXPECT_FALSE(FileExists(dir.File("CONFIG.KST"))) << "no file is touched";
}

const Refusal kRefusals[] = {
    // Room for the loader and the signal pipe, none for the terminfo file;
    // descriptors the test runner passed down are closed first.
    {"few file descriptors", "exec 3>&- 4>&-; ulimit -n 5; ", "xterm-256color",
     "too many open files"},
    {"an unknown type", "", "no-such-terminal", "unknown terminal type 'no-such-terminal'"},
    {"no cursor addressing", "", "dumb", "the terminal type 'dumb' cannot address the cursor"},
    {"no TERM", "unset TERM; ", "xterm-256color", "TERM is not set"},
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
