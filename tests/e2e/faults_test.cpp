// Real faults: a short write at the commit, and files the program may not use.
#include <cctype>
#include <csignal>
#include <optional>

#include "tests/e2e/end_to_end.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace {
// A file-size limit makes the commit's write come up short, as a full disk
// does: the report goes below the last line written, the form stays above
// it, and the old bytes and length are put back.
FormRun AShortWriteAtTheCommit(const std::string& before, long limit) {
  return {.name = "a short write at the commit over '" + before + "'",
          .record = before,
          .steps = {{.shows = {{18, 10, "Does your printer use EPSON commands?"}}},
                    {.keys = "\x1b"
                             "d:\r\r\r",
                     .shows = {{20, 10, kConfirmation}}},
                    {.keys = "\r"}},
          .status = 1,
          .file = before,
          .shows_at_end = {{21, 1, "Error 72  at pgm-ctr: 207 "}, {20, 10, kConfirmation}},
          .file_size_limit = limit};
}

const FormRun kShortWrites[] = {AShortWriteAtTheCommit("", 0),
                                AShortWriteAtTheCommit("C:\\OLD\\X1", 20)};

class ShortWrites : public EndToEnd, public testing::WithParamInterface<FormRun> {};

TEST_P(ShortWrites, StopWith72AndPutTheOldRecordBack) {
  Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, ShortWrites, testing::ValuesIn(kShortWrites),
                         [](const testing::TestParamInfo<FormRun>& info) {
                           return "Before" + std::to_string(info.index);
                         });

// Real faults, made without injecting anything: each stops the program with
// its report before anything of the form is drawn, and the report stays.
struct RealFault {
  const char* name;
  // Prepares the directory; false when this machine cannot make the fault.
  std::function<bool(const TempDir&)> make;
  bool as_unprivileged_user;  // root may write anything
  std::string report;
};

const std::string kKept = "C:\\KEEP\\" + std::string(22, ' ') + "640x480IBM  ";

const RealFault kRealFaults[] = {
    {"a directory named CONFIG.KST",
     [](const TempDir& d) { return mkdir(d.File("CONFIG.KST").c_str(), 0755) == 0; }, false,
     "Error 75  at pgm-ctr: 201 "},
    {"a read-only CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       return chmod(d.File("CONFIG.KST").c_str(), 0444) == 0 && chmod(d.path().c_str(), 0777) == 0;
     },
     true, "Error 75  at pgm-ctr: 216 "},
    {"a directory without write permission",
     [](const TempDir& d) { return chmod(d.path().c_str(), 0555) == 0; }, true,
     "Error 75  at pgm-ctr: 202 "},
    {"an immutable CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       return std::system(("chattr +i " + d.File("CONFIG.KST") + " 2>/dev/null").c_str()) == 0;
     },
     false, "Error 75  at pgm-ctr: 216 "},
};

// Named in test listings by what it is, not by its bytes.
void PrintTo(const RealFault& fault, std::ostream* out) {
  *out << fault.name;
}

// One test per fault, so a fault this machine cannot make is skipped alone.
// Those run as another user carry "Unprivileged" in their names, for CI.
class RealFaults : public EndToEnd, public testing::WithParamInterface<RealFault> {};

std::string RealFaultName(const testing::TestParamInfo<RealFault>& info) {
  std::string name;
  bool word_start = true;
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name + (info.param.as_unprivileged_user ? "_Unprivileged" : "");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RealFaults, testing::ValuesIn(kRealFaults), RealFaultName);

TEST_P(RealFaults, StopBeforeTheFormAndTheReportStays) {
  const RealFault& fault = GetParam();
  PtySession::Options options = Options();
  if (fault.as_unprivileged_user) {
    std::string reason;
    const std::optional<int> uid = UnprivilegedUid(&reason);
    if (!uid) GTEST_SKIP() << reason;
    options.uid = *uid;
  }
  TempDir here;
  if (!fault.make(here)) {
    GTEST_SKIP() << "this machine cannot make " << fault.name
                 << " (an immutable file needs chattr and a file system that keeps the attribute)";
  }
  struct stat status_before {};
  const bool regular =
      stat(here.File("CONFIG.KST").c_str(), &status_before) == 0 && S_ISREG(status_before.st_mode);
  const std::string before = regular ? ConfigBytesIn(here) : "";
  options.directory = here.path();
  PtySession s(options);
  const auto status = s.WaitForExit();
  // Run for every row: only the immutable file has anything to undo.
  [[maybe_unused]] const int unfrozen =
      std::system(("chattr -i " + here.File("CONFIG.KST") + " 2>/dev/null").c_str());
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(s.Text(2, 1, 26), fault.report);
  // Below the report, once the terminal is given back, the same in a
  // Unix program's words.
  EXPECT_EQ(s.Text(3, 1, 30), "kestrova-install: CONFIG.KST: ");
  EXPECT_NE(s.Row(3).find(fault.report.substr(6, 2) + " at " + fault.report.substr(22, 3) + ")"),
            std::string::npos)
      << s.Row(3);
  for (int row : {4, 14, 18}) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << "nothing of the form";
  EXPECT_TRUE(s.CursorVisible());
  if (!before.empty()) {
    EXPECT_EQ(ConfigBytesIn(here), before);
  }
}
}  // namespace

// Too little memory, made as a user makes it: ulimit -v (RLIMIT_AS) in the
// shell that starts the program. Whatever the limit, the program either does
// its job or says so in one line and exits with 1; it never aborts.
namespace {
const std::string kTooLittleMemory = "kestrova-install: Program too big to fit in memory\n";

ChildResult RunUnderLimit(const TempDir& dir, long kilobytes, const std::string& arguments,
                          const std::string& environment = "") {
  ChildOptions options;
  options.directory = dir.path();
  options.arguments = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && " + environment +
                                 " exec " + std::string(KESTROVA_BINARY) + " " + arguments};
  return RunChild("/bin/sh", options);
}

// The least limit, to 4 KiB, under which --version does its job.
long LeastLimitForVersion(const TempDir& dir) {
  long low = 1024;       // the dynamic loader alone needs more
  long high = 1L << 20;  // 1 GiB
  while (high - low > 4) {
    const long middle = (low + high) / 2;
    (RunUnderLimit(dir, middle, "--version").exit_status == 0 ? high : low) = middle;
  }
  return high;
}

// Before main, the dynamic loader may fail to map the libraries or the
// first thread: the system's own refusal (127), said before the program runs.
// Under the lowest limits the shell itself may find no room for a long
// command line ("Out of space", 2) and never start the program.
bool LoaderRefused(const ChildResult& result) {
  const bool ours = result.err.rfind("kestrova-install: ", 0) == 0;
  const bool shell = result.err.rfind("/bin/sh: ", 0) == 0;
  return (result.exit_status == 127 && !ours) || (result.exit_status == 2 && shell);
}

// Some loaders do not check the memory they take for the first thread's
// variables and fault there instead (Debian 13's, in init_tls, at one limit
// a few pages wide). Asked only to list the libraries, the loader goes as
// far as that and no further: where that faults too, nothing of the
// program ran.
bool LoaderFaulted(const TempDir& dir, long kilobytes, const ChildResult& result) {
  if (result.signal_number != SIGSEGV) return false;
  return RunUnderLimit(dir, kilobytes, "", "LD_TRACE_LOADED_OBJECTS=1").signal_number == SIGSEGV;
}

class TooLittleMemory : public testing::Test {
 protected:
  void SetUp() override {
    if (KESTROVA_SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory needs no address limit";
    least = LeastLimitForVersion(dir);
  }
  TempDir dir;
  long least = 0;
};

TEST_F(TooLittleMemory, AtStartUpEachCommandDoesItsJobOrSaysSoInOneLine) {
  WriteWholeFile(dir.File("CONFIG.KST"), RecordBytes("C:\\KEEP\\", "720x348", "IBM"));
  const std::string stored = ReadWholeFile(dir.File("CONFIG.KST"));
  for (const std::string arguments : {"--version", "--show", "--json --show", "--printer=IBM"}) {
    const ChildResult unlimited = RunUnderLimit(dir, 1L << 20, arguments);
    ASSERT_EQ(unlimited.exit_status, 0) << arguments << ": " << unlimited.err;
    int refused = 0;
    int done = 0;
    for (long limit = least - 256; limit <= least + 256; limit += 8) {
      const ChildResult result = RunUnderLimit(dir, limit, arguments);
      const std::string where = arguments + " under " + std::to_string(limit) + " KiB";
      if (LoaderFaulted(dir, limit, result)) continue;
      EXPECT_EQ(result.signal_number, 0) << where << ": " << result.err;
      if (LoaderRefused(result)) continue;
      if (result.exit_status == 1) {
        EXPECT_EQ(result.err, kTooLittleMemory) << where;
        EXPECT_EQ(result.out, "") << where;
        ++refused;
      } else {
        EXPECT_EQ(result.exit_status, 0) << where << ": " << result.err;
        EXPECT_EQ(result.out, unlimited.out) << where;
        ++done;
      }
      EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), stored) << where;
    }
    EXPECT_GT(refused, 0) << arguments << ": no limit was low enough";
    EXPECT_GT(done, 0) << arguments << ": no limit was high enough";
  }
}

// A value of 100 KB (one argument, and the shell's command line, may hold
// no more than 128 KiB) is copied once the program runs: the copies fail.
TEST_F(TooLittleMemory, WhileRunningTheCommandLineSaysSoInOneLine) {
  const std::string arguments = "--data-dir=" + std::string(100000, 'A');
  int refused = 0;
  int done = 0;
  for (long limit = least; limit <= least + 2048; limit += 32) {
    const ChildResult result = RunUnderLimit(dir, limit, arguments);
    const std::string where = "under " + std::to_string(limit) + " KiB";
    if (LoaderFaulted(dir, limit, result)) continue;
    EXPECT_EQ(result.signal_number, 0) << where << ": " << result.err;
    if (LoaderRefused(result)) continue;
    if (result.exit_status == 1) {
      EXPECT_EQ(result.err, kTooLittleMemory) << where;
      ++refused;
    } else {
      EXPECT_EQ(result.exit_status, 2) << where << ": " << result.err;
      EXPECT_NE(result.err.find("(longer than 30 characters)"), std::string::npos) << where;
      ++done;
    }
  }
  EXPECT_GT(refused, 0) << "no limit made the copy fail";
  EXPECT_GT(done, 0) << "no limit was high enough";
  EXPECT_FALSE(FileExists(dir.File("CONFIG.KST")));
}

// The form that cannot start says so below the shell's lines, with the
// terminal's modes as they were; the form that starts works.
TEST_F(TooLittleMemory, TheFormStartsOrSaysSoInOneLineAndGivesTheTerminalBack) {
  int refused = 0;
  int started = 0;
  for (long limit = least - 64; limit <= least + 512 && started < 2; limit += 32) {
    TempDir here;
    PtySession::Options options;
    options.binary = KESTROVA_BINARY;
    options.directory = here.path();
    options.environment = {{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
    options.shell_command = "trap : INT; stty -g > modes.before; (ulimit -v " +
                            std::to_string(limit) + " && exec " + std::string(KESTROVA_BINARY) +
                            "); echo $? > status; stty -g > modes.after";
    PtySession s(options);
    const std::string where = "under " + std::to_string(limit) + " KiB";
    ASSERT_TRUE(s.WaitFor([&] {
      return FileExists(here.File("modes.after")) || s.Text(18, 10, 9) == "Does your";
    })) << where;
    if (!FileExists(here.File("modes.after"))) {
      ++started;
      s.Send("\x03q");
    }
    ASSERT_TRUE(s.WaitForExit()) << where;
    const std::string status = ReadWholeFile(here.File("status"));
    if (status == "1\n") {
      ++refused;
      EXPECT_EQ(s.Text(1, 1, 51), kTooLittleMemory.substr(0, 50) + " ") << where;
      EXPECT_FALSE(FileExists(here.File("CONFIG.KST"))) << where;
    } else if (status != "127\n") {
      EXPECT_EQ(status, "130\n") << where << ": " << s.Row(1);
    }
    EXPECT_EQ(ReadWholeFile(here.File("modes.after")), ReadWholeFile(here.File("modes.before")))
        << where;
    EXPECT_TRUE(s.CursorVisible()) << where;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(started, 0);
}
}  // namespace

// With the form up, memory runs out (a preloaded malloc fails from SIGURG
// on, until the program gives up its reserve): the Enter that makes the
// directory's text ends the run with the report on the screen, and the line
// once the terminal is given back, below the form.
TEST_F(EndToEnd, MemoryRunningOutWithTheFormUpEndsWithTheReportForMemory) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator comes first, not a preload";
  Play({.name = "memory running out with the form up",
        .steps = {TheFormIsUp(),
                  {.keys = "x", .shows = {{14, 22, "X:\\"}}},
                  {.action = [](PtySession& s) { kill(s.pid(), SIGURG); }},
                  {.keys = "\r"}},
        .status = 1,
        .file = "",
        .shows_at_end = {{15, 1, "Error 7  at pgm-ctr: 105 "},
                         {19, 1, "kestrova-install: Not enough memory (error 7 at 105)"},
                         {14, 10, "Data files: X:\\"}},
        .environment = {{"LD_PRELOAD", KESTROVA_MEMORY_FULL_PRELOAD}}});
}

namespace {
// Started by a shell with standard input, output or error closed: the
// program says what it cannot use and ends, instead of reading its own
// files as its input or writing into them.
struct ClosedStandard {
  const char* what;
  std::string arguments;  // and the shell's redirections
  std::vector<std::string> says;
};

void PrintTo(const ClosedStandard& closed, std::ostream* out) {
  *out << closed.what;
}

class ClosedStandardDescriptor : public EndToEnd,
                                 public testing::WithParamInterface<ClosedStandard> {};

TEST_P(ClosedStandardDescriptor, IsNamedAndEndsTheRunWithStatus1) {
  PtySession::Options options = Options();
  options.shell_command = "exec " + std::string(KESTROVA_BINARY) + " " + GetParam().arguments;
  PtySession s(options);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status) << "still running:\n" << s.Output();
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1) << s.Output();
  for (const std::string& text : GetParam().says) {
    EXPECT_NE(s.Output().find(text), std::string::npos) << text << " in:\n" << s.Output();
  }
  EXPECT_EQ(ConfigBytes(), "") << "nothing written";
}

const ClosedStandard kClosedStandards[] = {
    {"standard input, line by line", "--line-mode <&-", {"standard input: Bad file descriptor"}},
    {"standard input, the form",
     "<&-",
     {"standard input is not a terminal; asking line by line",
      "standard input: Bad file descriptor"}},
    {"standard output, the form",
     ">&-",
     {"standard output is not a terminal; asking line by line",
      "standard output: Bad file descriptor"}},
    // Nothing can be said; neither may anything reach the record.
    {"all three, line by line", "--line-mode <&- >&- 2>&-", {}},
    {"all three, the form", "<&- >&- 2>&-", {}},
};
INSTANTIATE_TEST_SUITE_P(Closed, ClosedStandardDescriptor, testing::ValuesIn(kClosedStandards),
                         [](const testing::TestParamInfo<ClosedStandard>& info) {
                           return TestNameFrom(info.param.what);
                         });
}  // namespace

// Without standard error the form works as ever; what it would say is lost.
TEST_F(EndToEnd, TheFormWorksWithStandardErrorClosed) {
  PtySession::Options options = Options();
  options.shell_command = "exec " + std::string(KESTROVA_BINARY) + " 2>&-";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  ConfirmAndExpectRecord(s, RecordBytes("A:\\", "640x200", "EPSON"));
}

// Under a parent that ignores SIGPIPE, the questions meeting a pipe whose
// reader is gone are a failure to say, not a silent death.
TEST_F(EndToEnd, ALineDialogueWhoseReaderIsGoneSaysSoWhereSigpipeIsIgnored) {
  PtySession::Options options = Options();
  options.shell_command =
      "exec bash -c " + ShellQuoted("trap '' PIPE; " + std::string(KESTROVA_BINARY) +
                                    " --line-mode | true; echo ${PIPESTATUS[0]} > status");
  PtySession s(options);
  // Each answer makes the next question go out; the first after the reader
  // has gone meets the closed pipe.
  for (int answer = 0; answer < 4; ++answer) {
    if (WaitUntil([&] { return FileExists(dir.File("status")); }, 300ms)) break;
    s.Send("\r");
  }
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ReadWholeFile(dir.File("status")), "1\n");
  EXPECT_NE(s.Output().find("kestrova-install: standard output: Broken pipe"), std::string::npos)
      << s.Output();
}
