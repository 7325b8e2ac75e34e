// The real binary in an 80x25 pseudo-terminal read by libvterm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace std::chrono_literals;

// Runs the installer binary inside a pseudo-terminal, types at it, and checks the emulated screen,
// the exit status and the bytes left in CONFIG.KST. EndToEnd supplies a directory and default
// options; a test starts a PtySession from them, sends keys, and waits for the screen to answer
// before it sends more, because program and test run concurrently. TerminalGivenBack wraps the
// program in a shell to compare terminal modes and exit status, and TerminalMatrix repeats its
// tests over terminal types and locales. The remaining tests cover signals, window sizes, job
// control, short writes, start-up errors and valgrind. Rows and columns count from 1, and a
// complete record is 42 bytes long.
const std::string kRoadRecord = "C:\\DATA\\" + std::string(22, ' ') + "640x480" + "EPSON";

// GoogleTest builds a new fixture for each test, so a record left by one test is not seen by the
// next. Tests that loop over several cases create their own TempDir in the loop and override
// options.directory, since dir would be shared by the rounds.
class EndToEnd : public testing::Test {
 protected:
  PtySession::Options Options(const std::string& term = "xterm-256color") {
    PtySession::Options options;
    options.binary = KESTROVA_BINARY;
    options.directory = dir.path();
    options.environment = {{"TERM", term}, {"LC_ALL", "C.UTF-8"}};
    return options;
  }
  std::string ConfigBytes() const { return ConfigBytesIn(dir); }
  static std::string ConfigBytesIn(const TempDir& d) { return ReadWholeFile(d.File("CONFIG.KST")); }
  // Both conditions are needed: the printer question shows that the form's lower part is drawn,
  // and the cursor at 14,22 shows that the directory field is ready. Column 22 is column 10 plus
  // the 12 characters of "Data files: ". A stored directory does not matter here, as only the
  // question and the cursor are looked at.
  static bool WaitForForm(PtySession& s) {
    return s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?") &&
           s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 22; });
  }

  TempDir dir;
};

TEST_F(EndToEnd, TheRoadOfOneRun) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s)) << s.Row(18);
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
  EXPECT_EQ(s.Row(3), std::string(80, '='));
  EXPECT_EQ(s.Text(10, 1, 63), "         As requested below enter the drive and directory where");
  EXPECT_EQ(s.Text(11, 10, 41), "KESTROVA data files will be located.  The");
  EXPECT_EQ(s.Text(12, 10, 37), "format of the entry is X:\\XXXXX\\XXXXX");
  EXPECT_EQ(s.Text(14, 10, 16), "Data files: A:\\ ");
  EXPECT_EQ(s.Text(16, 10, 51), "Enter display pixels (Space Bar to Toggle): 640x200");
  EXPECT_EQ(s.Row(20), std::string(80, ' '));
  EXPECT_TRUE(s.CursorVisible());
  // Samples a title cell, the two opposite corners and the input field, so that blank cells are
  // held to the same colours as text.
  for (auto [row, column] : {std::pair{2, 20}, {1, 1}, {25, 80}, {14, 22}}) {
    EXPECT_EQ(s.CellColours(row, column), std::pair(7, 0))
        << "light grey on black at " << row << "," << column;
  }

  s.Send("c:\\data");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\DATA")) << s.Row(14);
  s.Send("\r");
  // Column 54 is column 10 plus the 44 characters of the prompt up to the value. Waiting for the
  // cursor ensures that the Space that follows toggles the pixels and is not taken as part of the
  // directory.
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 16 && s.CursorColumn() == 54; }));
  // From the default 640x200, one Space gives 640x350 and the second gives 640x480.
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText(16, 54, "640x350"));
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText(16, 54, "640x480"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 18 && s.CursorColumn() == 48; }));
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
  s.Send("\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), kRoadRecord);
  EXPECT_EQ(s.Row(2), std::string(80, ' ')) << "the screen is cleared at the end";
  EXPECT_TRUE(s.CursorVisible()) << "the cursor is given back";
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(EndToEnd, CtrlCThenAKeyEndsWithoutWritingAndKeepsTheForm) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x03");
  s.Pump(100ms);
  // A short limit is enough because no exit is expected. Ctrl+C takes effect only with the next
  // key, which is used up by ending the run and does not reach the field.
  EXPECT_FALSE(s.WaitForExit(50ms)) << "Ctrl+C alone does not end it";
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // The file exists but is empty: it is created at start-up, long before the commit, so its
  // existence alone never proves that a record was written.
  EXPECT_TRUE(FileExists(dir.File("CONFIG.KST")));
  EXPECT_EQ(ConfigBytes(), "");
  EXPECT_EQ(s.Text(14, 10, 15), "Data files: A:\\") << "the key was lost, the form stays";
  EXPECT_TRUE(s.CursorVisible());
}

TEST_F(EndToEnd, SigtermEndsAtOnceWithoutWriting) {
  // A record is a directory padded with spaces to 30 bytes, 7 bytes of pixels and 5 bytes of
  // printer. Here that is 7 + 23, then "720x348", then "IBM" with two spaces, 42 in all.
  const std::string stored = "C:\\OLD\\" + std::string(23, ' ') + "720x348IBM  ";
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\OLD\\"));
  s.Send("xyz");
  // Seeing XYZ proves that the edit was under way when the signal arrives, so the unchanged record
  // below shows that unfinished input is dropped.
  ASSERT_TRUE(s.WaitForText(14, 22, "XYZ"));
  kill(s.pid(), SIGTERM);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  // The program has to die of the signal itself. An ordinary exit with status 143 would fail here,
  // although a shell reports both alike.
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(ConfigBytes(), stored);
  EXPECT_TRUE(s.CursorVisible());
}

// Runs a command without a pseudo-terminal, appends its output to *output and returns its exit
// status. The parentheses make 2>&1 cover the whole command list; without them it would bind to
// the last command only, and an error from cd would be missed. The pipe is read to its end before
// pclose, so the command is never left blocked on a full pipe.
int RunPlain(const std::string& shell_command, std::string* output) {
  const std::string command = "(" + shell_command + ") 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  return WEXITSTATUS(pclose(pipe));
}

TEST_F(EndToEnd, CommandLineConventionsAndNoTerminal) {
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  };
  // Standard input is /dev/null in each case, so --help and --version must work without a
  // terminal. A bad command line gives 2, and a proper start without a terminal gives 1.
  const Case cases[] = {
      {"--help </dev/null", 0, "Usage: kestrova-install"},
      {"--version </dev/null", 0, "kestrova-install 1."},
      {"--bogus </dev/null", 2, "Usage: kestrova-install [--help | --version]"},
      {"a b </dev/null", 2, "Usage:"},
      {"</dev/null", 1, "needs a terminal"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunPlain("cd " + dir.path() + " && " + KESTROVA_BINARY + " " + c.arguments, &output),
              c.status)
        << c.arguments;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    // A run in a terminal creates CONFIG.KST at start-up, so its absence shows that arguments and
    // terminal are checked before the file is opened.
    EXPECT_FALSE(FileExists(dir.File("CONFIG.KST"))) << "no file is touched";
  }
}
}  // namespace

namespace {
// Runs the program between two readings of the terminal's modes.
class TerminalGivenBack : public EndToEnd {
 protected:
  // The inner sh writes its own process id and then execs the program, which keeps that id, so the
  // pid file names the program and not a shell. The trap runs a no-op instead of ignoring INT: a
  // caught signal goes back to its default in child processes, while an ignored one would stay
  // ignored in the program too. The outer shell lives on to record $? and the modes afterwards.
  PtySession::Options Wrapped() {
    PtySession::Options options = Options();
    // The shell outlives a Ctrl+C meant for the program.
    options.shell_command = "trap : INT; stty -g > modes.before; sh -c 'echo $$ > pid; exec " +
                            std::string(KESTROVA_BINARY) +
                            "'; echo $? > status; stty -g > modes.after";
    return options;
  }
  void ExpectGivenBack(PtySession& s, const std::string& status) {
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(ReadWholeFile(dir.File("status")), status + "\n");
    // If stty failed both times, two empty files would compare equal; this check keeps the next
    // one meaningful.
    EXPECT_FALSE(ReadWholeFile(dir.File("modes.before")).empty());
    EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
    EXPECT_TRUE(s.CursorVisible());
  }
};

TEST_F(TerminalGivenBack, AfterTheCommit) {
  PtySession s(Wrapped());
  ASSERT_TRUE(WaitForForm(s));
  // Three Enters accept the default directory, pixels and printer, which leads to the
  // confirmation. The commit needs a fourth.
  s.Send("\r\r\r");
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
  s.Send("\r");
  ExpectGivenBack(s, "0");
}

TEST_F(TerminalGivenBack, AfterCtrlC) {
  PtySession s(Wrapped());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x03");
  s.Pump(50ms);
  s.Send("\r");
  ExpectGivenBack(s, "0");
}

TEST_F(TerminalGivenBack, AfterSigtermSighupAndSigquit) {
  // A shell reports death by a signal as 128 plus its number: 128 + 15 = 143, 128 + 1 = 129 and
  // 128 + 3 = 131.
  for (auto [signal_number, status] :
       {std::pair{SIGTERM, "143"}, std::pair{SIGHUP, "129"}, std::pair{SIGQUIT, "131"}}) {
    // The rounds share one directory, so the id of the previous round is wiped before a new
    // program starts.
    WriteWholeFile(dir.File("pid"), "");
    PtySession s(Wrapped());
    ASSERT_TRUE(WaitForForm(s));
    s.Send("q");
    ASSERT_TRUE(s.WaitForText(14, 22, "Q:\\"));
    // The signal goes to the id from the file because the session's command is the wrapping shell
    // here. The form is already up, so the id was written well before this read.
    kill(std::stoi(ReadWholeFile(dir.File("pid"))), signal_number);
    ExpectGivenBack(s, status);
    EXPECT_EQ(ConfigBytes(), "") << "nothing written";
  }
}

TEST_F(TerminalGivenBack, AfterAStartUpRefusal) {
  PtySession::Options options = Wrapped();
  options.environment["TERM"] = "no-such-terminal";
  PtySession s(options);
  ExpectGivenBack(s, "1");
  EXPECT_FALSE(FileExists(dir.File("CONFIG.KST")));
  // The message is looked for in the raw output, so its place on the screen does not matter.
  EXPECT_NE(s.Output().find("cannot use terminal type 'no-such-terminal'"), std::string::npos);
}

TEST_F(TerminalGivenBack, AfterAnErrorStop) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession s(Wrapped());
  ExpectGivenBack(s, "1");
}
}  // namespace

namespace {
struct MatrixCell {
  const char* term;
  const char* locale;
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and names must be
// unique. xterm-256color with C.UTF-8 becomes xterm_256color_C_UTF_8.
std::string CellName(const testing::TestParamInfo<MatrixCell>& info) {
  std::string name = std::string(info.param.term) + "_" + info.param.locale;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The form, the directory field's keys and the record written, in each
// terminal type and locale, with keys as that terminal's terminfo sends them.
class TerminalMatrix : public EndToEnd, public testing::WithParamInterface<MatrixCell> {
 protected:
  const std::string term = GetParam().term;
  // LC_ALL overrides the other locale variables, so the cell's locale holds whatever the machine
  // running the tests has set.
  PtySession::Options CellOptions() {
    PtySession::Options options = Options(term);
    options.environment["LC_ALL"] = GetParam().locale;
    return options;
  }
  std::string Key(const char* capability) { return TerminfoKey(term, capability); }
  // Presses a key the terminal may not have; false when it has none.
  bool Press(PtySession& s, const char* capability) {
    const std::string bytes = Key(capability);
    if (!bytes.empty()) s.Send(bytes);
    return !bytes.empty();
  }
};

TEST_P(TerminalMatrix, TheFormStandsAtItsRowsAndColumns) {
  PtySession s(CellOptions());
  ASSERT_TRUE(WaitForForm(s)) << s.Row(18);
  // Whole rows are compared, padded to 80 cells, so a stray character beside the text fails too.
  // Row 14, for example, is 9 spaces, 15 characters of text and 56 spaces.
  const std::pair<int, std::string> rows[] = {
      {1, std::string(80, ' ')},
      {2, std::string(19, ' ') + "--  KESTROVA CONFIGURATION INSTALLER  --" + std::string(21, ' ')},
      {3, std::string(80, '=')},
      {10,
       "         As requested below enter the drive and directory where" + std::string(17, ' ')},
      {11, "         KESTROVA data files will be located.  The" + std::string(30, ' ')},
      {12, "         format of the entry is X:\\XXXXX\\XXXXX" + std::string(34, ' ')},
      {14, "         Data files: A:\\" + std::string(56, ' ')},
      {16, "         Enter display pixels (Space Bar to Toggle): 640x200" + std::string(20, ' ')},
      {18, "         Does your printer use EPSON commands? Y or IBM N ?" + std::string(21, ' ')},
      {20, std::string(80, ' ')},
  };
  for (const auto& [row, text] : rows) EXPECT_EQ(s.Row(row), text) << "row " << row;
  EXPECT_TRUE(s.CursorVisible());
}

TEST_P(TerminalMatrix, ARefusedKeyRingsExactlyOneBellAndChangesNothing) {
  PtySession s(CellOptions());
  ASSERT_TRUE(WaitForForm(s));
  int bells = 0;
  // The keys are a digit, Esc with a letter, Home and F1. The Esc string is split in two because
  // "\x1ba" would be read as one longer hex escape.
  for (const std::string& key : {std::string("7"),
                                 std::string("\x1b"
                                             "a"),
                                 Key("khome"), Key("kf1")}) {
    if (key.empty()) continue;  // the terminal has no such key
    s.Send(key);
    ++bells;
    // Waiting for each bell before the next key ties every bell to its own key; the pause after
    // the loop then catches a late extra one.
    ASSERT_TRUE(s.WaitFor([&] { return s.Bells() == bells; })) << bells;
  }
  s.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(s.Bells(), bells);
  EXPECT_EQ(s.Text(14, 22, 4), "A:\\ ");
  EXPECT_EQ(s.CursorColumn(), 22);
}

TEST_P(TerminalMatrix, TheDirectoryKeysEditTheFieldAndTheRecordIsExact) {
  const std::string stored = "C:\\KES\\" + std::string(23, ' ') + "640x200EPSON";
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession s(CellOptions());
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\"));
  // The stored text has 7 characters, so its end is at column 22 + 7 = 29. Without an End key,
  // nine Rights are two more than needed, and the surplus must neither move the cursor further nor
  // ring.
  if (!Press(s, "kend")) {
    for (int i = 0; i < 9; ++i) s.Send(Key("kcuf1"));  // Right stops after the text
  }
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorColumn() == 29; }));
  s.Send("ab");
  s.Send(Key("kbs"));
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\A "));
  // Typing overwrites. The text is C:\KES\A with the cursor behind it; two Lefts put the cursor on
  // the second backslash, and x replaces that.
  s.Send(Key("kcub1") + Key("kcub1") + "x");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KESXA"));
  // One Right reaches the end of the text and the other two must do nothing, so that q lands
  // directly after the A.
  s.Send(Key("kcuf1") + Key("kcuf1") + Key("kcuf1") + "q");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KESXAQ"));
  // Delete empties the whole field, not one character, hence the 30 blanks.
  s.Send(Key("kdch1"));
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' ')));
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\ ")) << "a blank entry shows the stored one";
  EXPECT_EQ(s.CursorRow(), 14);
  // Esc followed at once by a letter counts as a single refused key, as the bell test shows, so
  // "d:" is sent only after the field is seen empty.
  s.Send("\x1b");  // a lone Esc empties the text field
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' ')));
  s.Send("d:\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), "D:\\" + std::string(27, ' ') + "640x200EPSON");
  EXPECT_EQ(s.Bells(), 0);
}

// Each terminal type appears with both a UTF-8 and the C locale. A new terminal needs both rows,
// and its terminfo entry must be present on the machine.
const MatrixCell kMatrix[] = {
    {"xterm-256color", "C.UTF-8"},
    {"xterm-256color", "C"},
    {"xterm", "C.UTF-8"},
    {"xterm", "C"},
    {"screen-256color", "C.UTF-8"},
    {"screen-256color", "C"},
    {"tmux-256color", "C.UTF-8"},
    {"tmux-256color", "C"},
    {"linux", "C.UTF-8"},
    {"linux", "C"},
    {"rxvt-unicode-256color", "C.UTF-8"},
    {"rxvt-unicode-256color", "C"},
    {"vt220", "C.UTF-8"},
    {"vt220", "C"},
};
// Runs each of the three TEST_P bodies once for each of the 14 cells, 42 tests in all.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix, testing::ValuesIn(kMatrix), CellName);
}  // namespace

namespace {
// A record whose directory holds bytes that would be controls if sent as
// they stand: ESC sequences (CSI, OSC, DCS) and C1 codes.
const std::string kHostileDataPath = std::string("\x1b[31m\x1b]0;OWNED\x1b\\") +
                                     "\x9b"
                                     "2J" +
                                     "\x90q\x82\xb0" + "\x1bP1$r";

TEST_F(EndToEnd, CellBytesAreDrawnAsCodePage437GlyphsAndNeverAsControls) {
  // The hostile bytes number 28, so two spaces fill the 30-byte directory. The screen check below
  // reads just those 28 cells, one glyph for each byte.
  const std::string path = kHostileDataPath + std::string(30 - kHostileDataPath.size(), ' ');
  for (const char* locale : {"C.UTF-8", "C"}) {
    TempDir here;
    WriteWholeFile(here.File("CONFIG.KST"), path + "640x200EPSON");
    PtySession::Options options = Options();
    options.directory = here.path();
    options.environment["LC_ALL"] = locale;
    PtySession s(options);
    ASSERT_TRUE(WaitForForm(s)) << locale;
    const std::string expected = std::string(locale) == "C"
                                     ? "?[31m?]0;OWNED?\\?2J?q??"
                                       "?P1$r"
                                     : "\u2190[31m\u2190]0;OWNED\u2190\\\u00a22J\u00c9q\u00e9\u2591"
                                       "\u2190P1$r";
    EXPECT_EQ(s.Text(14, 22, 28), expected) << locale;
    // The raw output has to be searched because the emulator would act on a control sequence and
    // leave no trace of it in the cells.
    const std::string& sent = s.Output();
    // C1 controls are single bytes to a terminal in the C locale and the
    // code points U+009B and U+0090 to one in UTF-8.
    const bool utf8 = std::string(locale) != "C";
    // In UTF-8 the search is for the two-byte forms, since a bare 0x90 also occurs inside harmless
    // characters: the arrow U+2190 drawn for ESC is sent as E2 86 90.
    for (const std::string& sequence :
         {std::string("\x1b[31m"), std::string("\x1b]0;"), std::string("\x1bP"),
          std::string(utf8 ? "\xc2\x9b" : "\x9b"), std::string(utf8 ? "\xc2\x90" : "\x90")}) {
      EXPECT_EQ(sent.find(sequence), std::string::npos) << locale << ": a sequence of the file";
    }
    s.Send("\r\r\r\r");
    ASSERT_TRUE(s.WaitForExit());
  }
}

TEST_F(EndToEnd, ASmallWindowHoldsTheKeysUntilItIsLargeEnough) {
  PtySession::Options options = Options();
  options.rows = 20;
  options.columns = 70;
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24."));
  // Typed while only the size message shows, this key must wait in the input and reach the
  // directory field once the form appears.
  s.Send("q");
  s.Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(s.Row(14).find("Data files"), std::string::npos);
  // Exactly the minimum size, so the limit itself has to be accepted.
  s.Resize(24, 80);
  ASSERT_TRUE(s.WaitForText(14, 10, "Data files: Q:\\")) << "the held key was not lost";
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
  s.Resize(30, 100);
  s.Pump(std::chrono::milliseconds(100));
  ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?"));
  s.Resize(24, 60);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24."));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(14, 10, "Data files: Q:\\"));
  EXPECT_EQ(s.Row(3), std::string(80, '='));
  s.Send("\r\r\r\r");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ConfigBytes(), "Q:\\" + std::string(27, ' ') + "640x200EPSON");
}

TEST_F(EndToEnd, CtrlZGivesTheTerminalBackAndFgRedrawsTheForm) {
  PtySession::Options options = Options();
  // Job control needs an interactive shell, which notices the stop and offers fg. Leaving out the
  // start-up files keeps them from replacing the PS1 set below.
  options.shell_command = "exec bash --norc --noprofile -i";
  options.environment["PS1"] = "shell$ ";
  PtySession s(options);
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(1).find("shell$") != std::string::npos; }));
  s.Send(std::string(KESTROVA_BINARY) + "\r");
  ASSERT_TRUE(WaitForForm(s));
  s.Send("xy");
  ASSERT_TRUE(s.WaitForText(14, 22, "XY\\"));
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor([&] {
    // The row of the shell's message depends on where the cursor was left, so the whole screen is
    // searched.
    for (int row = 1; row <= 25; ++row) {
      if (s.Row(row).find("Stopped") != std::string::npos) return true;
    }
    return false;
  })) << "the shell reports the stopped job";
  EXPECT_TRUE(s.CursorVisible());
  s.Send("fg\r");
  ASSERT_TRUE(WaitForForm(s) || s.WaitForText(14, 22, "XY\\"));
  ASSERT_TRUE(s.WaitForText(14, 22, "XY\\"));
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
  // Row 1 held the shell's prompt and command earlier; blank again, it shows that more than the
  // changed fields was repainted.
  EXPECT_EQ(s.Row(1), std::string(80, ' ')) << "the form is redrawn whole";
  // Two typed characters put the cursor at 22 + 2 = 24, so the edit goes on where it stopped and z
  // makes XYZ.
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 24; }));
  s.Send("z\r\r\r\r");
  // The session does not end with the program here, as the shell lives on, so the record itself is
  // awaited. The file exists empty from start-up, which is why its full size of 42 bytes is
  // required too.
  ASSERT_TRUE(
      s.WaitFor([&] { return FileExists(dir.File("CONFIG.KST")) && ConfigBytes().size() == 42; }));
  EXPECT_EQ(ConfigBytes(), "XYZ\\" + std::string(26, ' ') + "640x200EPSON");
  s.Send("exit\r");
  s.WaitForExit();
}

}  // namespace

namespace {
// A file-size limit makes the commit's write come up short, as a full disk does.
TEST_F(EndToEnd, AShortWriteAtTheCommitStopsWith72AndPutsTheOldRecordBack) {
  // Both limits lie below the 42 bytes of a record. With 0 nothing can be written; with 20 the
  // write breaks off partway, while the 9 old bytes still fit when they are put back. The old
  // length must return as well, or part of the new record would remain behind them.
  const std::pair<std::string, long> cases[] = {{"", 0}, {"C:\\OLD\\X1", 20}};
  for (const auto& [before, limit] : cases) {
    TempDir here;
    WriteWholeFile(here.File("CONFIG.KST"), before);
    PtySession::Options options = Options();
    options.directory = here.path();
    options.file_size_limit = limit;
    PtySession s(options);
    ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands?"));
    s.Send(
        "\x1b"
        "d:\r\r\r");
    ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
    s.Send("\r");
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // The confirmation stands on row 20, so the report belongs on row 21.
    EXPECT_EQ(s.Text(21, 1, 26), "Error 72  at pgm-ctr: 207 ") << "below the last line written";
    EXPECT_EQ(s.Text(20, 10, 20), "Are these correct? Y") << "the form stays above the report";
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), before) << "old bytes and length";
  }
}
}  // namespace

namespace {
TEST_F(EndToEnd, SignalsThatAreNotStopsNeitherEndTheProgramNorLoseAKey) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  for (int round = 0; round < 20; ++round) {
    // The window size has not changed, no child has ended and the program was not stopped, so none
    // of these signals calls for action. They arrive around each key to catch a read that is
    // interrupted and not resumed.
    for (int signal_number : {SIGWINCH, SIGCHLD, SIGCONT}) kill(s.pid(), signal_number);
    s.Send(std::string(1, static_cast<char>('a' + round % 26)));
  }
  ASSERT_TRUE(s.WaitForText(14, 22, "ABCDEFGHIJKLMNOPQRST"));
  EXPECT_FALSE(s.WaitForExit(std::chrono::milliseconds(100)));
  s.Send("\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Twenty letters and the added backslash make 21 bytes, and 9 spaces fill the directory to 30.
  EXPECT_EQ(ConfigBytes(), "ABCDEFGHIJKLMNOPQRST\\" + std::string(9, ' ') + "640x200EPSON");
}
}  // namespace

namespace {
TEST_F(EndToEnd, TheRoadOfOneRunUnderValgrindHasNoMemoryError) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "valgrind cannot run a sanitized binary";
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  PtySession::Options options = Options();
  // Valgrind passes on the program's own status unless it found an error, and then returns 99, so
  // the check for 0 below covers both. With exec that status reaches the session directly. The
  // waits are longer because the program runs many times slower this way.
  options.shell_command =
      "exec valgrind -q --error-exitcode=99 --leak-check=full "
      "--errors-for-leak-kinds=definite " +
      std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(
      s.WaitForText(18, 10, "Does your printer use EPSON commands?", std::chrono::seconds(60)));
  s.Send("c:\\data");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\DATA", std::chrono::seconds(30)));
  // Enter leaves the directory, two Spaces step to 640x480, and two Enters accept the pixels and
  // the printer.
  s.Send("\r  \r\r");
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y", std::chrono::seconds(30)));
  s.Send("\r");
  const auto status = s.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << s.Output().substr(s.Output().size() - 400);
  EXPECT_EQ(ConfigBytes(), kRoadRecord);
}
}  // namespace

namespace {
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

// The counter in the report tells the failures apart: 201 where CONFIG.KST exists but cannot be
// opened for writing, 202 where it is missing and cannot be created.
const RealFault kRealFaults[] = {
    {"a directory named CONFIG.KST",
     [](const TempDir& d) { return mkdir(d.File("CONFIG.KST").c_str(), 0755) == 0; }, false,
     "Error 75  at pgm-ctr: 201 "},
    {"a read-only CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       // The directory is opened to everyone so that the unprivileged user can enter it and the
       // file's own mode is the only obstacle.
       return chmod(d.File("CONFIG.KST").c_str(), 0444) == 0 && chmod(d.path().c_str(), 0777) == 0;
     },
     true, "Error 75  at pgm-ctr: 201 "},
    {"a directory without write permission",
     [](const TempDir& d) { return chmod(d.path().c_str(), 0555) == 0; }, true,
     "Error 75  at pgm-ctr: 202 "},
    {"an immutable CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       // The immutable flag stops root as well, so no change of user is needed. Setting it takes
       // privileges and a file system that supports it; otherwise the case is skipped.
       return std::system(("chattr +i " + d.File("CONFIG.KST") + " 2>/dev/null").c_str()) == 0;
     },
     false, "Error 75  at pgm-ctr: 201 "},
};

TEST_F(EndToEnd, RealFaultsStopBeforeTheFormAndTheReportStays) {
  for (const RealFault& fault : kRealFaults) {
    SCOPED_TRACE(fault.name);
    TempDir here;
    if (!fault.make(here)) continue;  // e.g. no immutable files on this file system
    struct stat status_before {};
    // stat also succeeds for the case where CONFIG.KST is a directory, which has no bytes to
    // compare; S_ISREG keeps it from being read.
    const bool regular = stat(here.File("CONFIG.KST").c_str(), &status_before) == 0 &&
                         S_ISREG(status_before.st_mode);
    const std::string before = regular ? ConfigBytesIn(here) : "";
    PtySession::Options options = Options();
    options.directory = here.path();
    // Root passes over permission bits, so these faults would not occur under it.
    if (fault.as_unprivileged_user && geteuid() == 0) options.uid = 65534;  // nobody
    PtySession s(options);
    const auto status = s.WaitForExit();
    // The flag is lifted before any assertion can leave the loop body, because an immutable file
    // could not be deleted with its directory. In the other cases the command changes nothing that
    // matters, and its errors are discarded.
    std::system(("chattr -i " + here.File("CONFIG.KST") + " 2>/dev/null").c_str());
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // The program starts on row 1 and its report begins on the line below.
    EXPECT_EQ(s.Text(2, 1, 26), fault.report);
    for (int row : {3, 14, 18})
      EXPECT_EQ(s.Row(row), std::string(80, ' ')) << "nothing of the form";
    EXPECT_TRUE(s.CursorVisible());
    if (!before.empty()) {
      EXPECT_EQ(ConfigBytesIn(here), before);
    }
  }
}
}  // namespace

namespace {
TEST_F(EndToEnd, AReportFromStartUpGoesBelowTheShellsLinesAndClearsNothing) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession::Options options = Options();
  // The raw string leaves \r\n for the shell's printf to interpret. The two lines fill rows 1 and
  // 2, so the program starts on row 3, reports on row 4, and the shell's echo follows on row 5.
  options.shell_command =
      R"(printf 'line one\r\nline two\r\n'; )" + std::string(KESTROVA_BINARY) + "; echo status $?";
  PtySession s(options);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Text(1, 1, 8), "line one");
  EXPECT_EQ(s.Text(2, 1, 8), "line two");
  EXPECT_EQ(s.Row(3), std::string(80, ' ')) << "the line the program started on";
  EXPECT_EQ(s.Text(4, 1, 26), "Error 75  at pgm-ctr: 201 ");
  EXPECT_EQ(s.Text(5, 1, 8), "status 1");
  EXPECT_TRUE(s.CursorVisible());
}
}  // namespace
