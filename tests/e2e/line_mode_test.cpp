// The form's questions line by line, as a script, a dumb terminal and a
// screen reader's user meet them: the real binary through a pipe and in a
// pseudo-terminal; answers in, the transcript, the record and the status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/end_to_end.h"
#include "tests/support/child_process.h"
#include "tests/support/form_expectations.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
const std::string kBinary = KESTROVA_BINARY;
// What a run without a record stores when every question is answered with an empty line. The tests
// compare it byte for byte.
const std::string kDefaults = RecordBytes("A:\\", "640x200", "EPSON");
// Differs from kDefaults in all three values, so a value read from the file cannot pass for a
// default.
const std::string kStored = RecordBytes("C:\\DATA\\", "720x348", "IBM");
// Compared for equality with the whole of standard error, so one more line there fails a test.
// Sessions that stop early append their last words to it.
const std::string kNotATerminal =
    "kestrova-install: standard input is not a terminal; asking line by line\n";

// Spells out the expected escapes of a long value. A byte 0x01 shows as the four characters \x01,
// so "[AB" and 18 of them fill 75 columns, and a nineteenth would make 79. The summary has no
// bracket, so "AB" and 19 escapes make 78. Both ways all 28 bytes are shown: 18 + 10 and 19 + 9.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The program with its standard input from a file of answers (or through
// a pipe from it), no terminal and no TERM.
ChildResult RunWithAnswers(const TempDir& here, const std::string& answers,
                           const std::string& redirect = "< answers") {
  // The answers lie in the program's working directory, beside the record, so the shell command
  // can name the file without a path.
  WriteWholeFile(here.File("answers"), answers);
  ChildOptions options;
  options.directory = here.path();
  // A redirect that starts with "<" goes after the program; anything else goes before it as the
  // head of a pipeline. "< answers" gives exec "$0" < answers, and "cat answers |" gives cat
  // answers | "$0". In a pipeline the status is that of the last command, which is the program.
  const std::string command =
      redirect.starts_with("<") ? "exec \"$0\" " + redirect : redirect + " \"$0\"";
  // With -c, the shell takes the first argument after the command as $0. The path of the binary
  // thus reaches the command without being quoted into it.
  options.arguments = {"-c", command, kBinary};
  return RunChild("/bin/sh", options);
}

// One run from a script: the record before it, the answers, and what the status, the file and both
// outputs must be afterwards. The rows are filled by position, so a new field belongs at the end
// with a default, as redirect has.
struct PipedSession {
  const char* name;
  std::optional<std::string> record;
  std::string answers;
  int status;
  // Without a value here the bytes of record are expected again. If record is empty too, the file
  // is not checked.
  std::optional<std::string> file;  // afterwards; none: as before
  std::vector<std::string> says;    // in this order on standard output
  std::string err;
  std::string redirect = "< answers";
};

// GoogleTest finds this function by the type's namespace and prints the row's name when a case
// fails, instead of the bytes of the struct.
void PrintTo(const PipedSession& session, std::ostream* out) {
  *out << session.name;
}

class PipedSessions : public testing::TestWithParam<PipedSession> {};

TEST_P(PipedSessions, ReadAsADialogue) {
  const PipedSession& session = GetParam();
  TempDir here;
  // Without a record no file is made, and the questions offer the defaults.
  if (session.record) WriteWholeFile(here.File("CONFIG.KST"), *session.record);
  const ChildResult result = RunWithAnswers(here, session.answers, session.redirect);
  EXPECT_EQ(result.exit_status, session.status) << result.err << result.out;
  EXPECT_EQ(result.err, session.err);
  const std::optional<std::string> expected = session.file ? session.file : session.record;
  if (expected) {
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), *expected);
  }
  // The search goes on behind the last match, so the texts must come in the listed order and may
  // not overlap. A missing text ends the test, as there is no position from which to look for the
  // next.
  std::size_t at = 0;
  for (const std::string& text : session.says) {
    const std::size_t found = result.out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "'" << text << "' in\n" << result.out;
    at = found + text.size();
  }
  EXPECT_EQ(result.out.find_first_of("\x1b\a"), std::string::npos) << "no escape, no bell";
}

// A line of spaces steps the display but does not settle it: the question comes again with the new
// value, and an empty line takes that. So the first row needs five lines for four questions: the
// directory, two spaces (640x200 to 640x480), then three empty lines for the display, the printer
// and the confirmation. The row that ends at the printer has lines for the directory and the
// display only; it gives no file, so the stored record must be unchanged although "e:" was taken.
const PipedSession kPipedSessions[] = {
    {"the road of one run",
     std::nullopt,
     "c:\\data\n  \n\n\n\n",
     0,
     RecordBytes("C:\\DATA\\", "640x480", "EPSON"),
     {"--  KESTROVA CONFIGURATION INSTALLER  --\n", "Data files: [A:\\] c:\\data\n",
      "Enter display pixels (Space Bar to Toggle): [640x200]   \n", "[640x480] \n",
      "Does your printer use EPSON commands? Y or IBM N ? [Y] \n", "To be stored:\n",
      "  Data files: C:\\DATA\\\n  Display pixels: 640x480\n  Printer commands: EPSON\n",
      "Are these correct? [Y] \n", "The record was written to "},
     kNotATerminal},
    {"through a pipe, with CR LF line ends",
     kStored,
     "\r\n\r\ny\r\n\r\n",
     0,
     RecordBytes("C:\\DATA\\", "720x348", "EPSON"),
     {"Does your printer use EPSON commands? N or IBM Y ? [N] y\n", "  Printer commands: EPSON\n"},
     kNotATerminal,
     "cat answers |"},
    {"a refused character of each field, then the same question",
     std::nullopt,
     "a1\nb\nx\n\nq\nn\n!\nY\n",
     0,
     RecordBytes("B\\", "640x200", "IBM"),
     {"Data files: [A:\\] a1\n", "Not taken: the digit 1.", "Data files: [A:\\] b\n",
      "[640x200] x\n", "Not taken: the letter x.", "Not taken: the letter q.",
      "Not taken: the exclamation mark.", "The record was written"},
     kNotATerminal},
    {"a blank entry, a restart at N and the tail of a longer file kept",
     kStored + "tail",
     " \nd:\n \n\nn\nN\n\n\n\n\n",
     0,
     kStored + "tail",
     {"The entry was blank: starting over with the stored values.\n",
      "  Data files: D:\\\n  Display pixels: 640x350\n  Printer commands: IBM\n",
      "Starting over with the stored values.\nData files: [C:\\DATA\\] \n"},
     kNotATerminal},
    {"a value of the display list, and the number of one, as the answer",
     kStored,
     "\n720x350\n\nn\n\n5\n\n\n",
     0,
     RecordBytes("C:\\DATA\\", "720x350", "IBM"),
     {"[720x348] 720x350\nDoes your printer", "  Display pixels: 720x350\n", "[720x348] 5\n",
      "  Display pixels: 720x350\n"},
     kNotATerminal},
    {"escapes of a long value never split across lines",
     RecordBytes("AB" + std::string(28, '\x01'), "640x200", "EPSON"),
     "\n\n\n\n",
     0,
     RecordBytes("AB" + std::string(28, '\x01'), "640x200", "EPSON"),
     {"Data files:\n[AB" + Repeated("\\x01", 18) + "\n" + Repeated("\\x01", 10) + "] \n",
      "  Data files:\nAB" + Repeated("\\x01", 19) + "\n" + Repeated("\\x01", 9) + "\n"},
     kNotATerminal},
    {"input that ends at the printer",
     kStored,
     "e:\n\n",
     1,
     std::nullopt,
     {"? [N] \n"},
     kNotATerminal + "kestrova-install: end of input; nothing was written\n"},
    {"input whose last line has no end",
     std::nullopt,
     "\n\n\ny",
     0,
     kDefaults,
     {"The record was written"},
     kNotATerminal},
};
INSTANTIATE_TEST_SUITE_P(Answers, PipedSessions, testing::ValuesIn(kPipedSessions),
                         [](const testing::TestParamInfo<PipedSession>& info) {
                           return TestNameFrom(info.param.name);
                         });

// Standard input with nothing to answer: its end ends the run at once, and
// input that cannot be read is said as such, not taken for its end. The
// record stays as it was either way.
struct UnansweringInput {
  const char* name;
  const char* redirect;  // of the program's standard input
  // Without the program's name in front and the line end behind; the test adds both.
  std::string last_words;
};

class UnansweredSessions : public testing::TestWithParam<UnansweringInput> {};

TEST_P(UnansweredSessions, EndWithOneLineWritingNothing) {
  TempDir here;
  WriteWholeFile(here.File("CONFIG.KST"), kStored);
  ChildOptions options;
  options.directory = here.path();
  options.arguments = {"-c", "exec '" + kBinary + "' " + GetParam().redirect};
  // A run that waited for an answer would otherwise hold up the whole suite. The limit makes it a
  // failure of this case.
  options.deadline = std::chrono::seconds(5);
  const ChildResult result = RunChild("/bin/sh", options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, kNotATerminal + "kestrova-install: " + GetParam().last_words + "\n");
  EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), kStored);
}

// The shell can open a directory for reading, so the program does start in the second case; only
// its first read fails, with "Is a directory". That tells a read error from the end of input,
// which /dev/null gives at once.
INSTANTIATE_TEST_SUITE_P(StandardInput, UnansweredSessions,
                         testing::Values(UnansweringInput{"from /dev/null", "< /dev/null",
                                                          "end of input; nothing was written"},
                                         UnansweringInput{"a directory", "< /",
                                                          "standard input: Is a directory"}),
                         [](const testing::TestParamInfo<UnansweringInput>& info) {
                           return TestNameFrom(info.param.name);
                         });

TEST(LineMode, TheCommandLineActionsNeverAsk) {
  TempDir here;
  WriteWholeFile(here.File("CONFIG.KST"), kStored);
  ChildOptions options;
  options.directory = here.path();
  // The same options serve both runs and only the arguments change, so the check of the file at
  // the end covers both.
  options.arguments = {"--show"};
  ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "data_dir=C:\\DATA\\\ndisplay=720x348\nprinter=IBM\n");
  EXPECT_EQ(result.err, "");
  options.arguments = {"--line-mode", "--display=640x480"};
  result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.err.find("--line-mode cannot be combined"), std::string::npos) << result.err;
  EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), kStored);
}

// In a terminal: the program between two readings of its modes, under a
// shell that outlives a Ctrl+C meant for the program.
class LineModeInATerminal : public EndToEnd {
 protected:
  // The arguments are pasted into the single-quoted script of the inner shell. A redirection such
  // as "> transcript" therefore works for the program alone, but a single quote in them would end
  // the script early.
  PtySession::Options Terminal(const std::string& term, const std::string& arguments = "") {
    // The trap must run a command, here the empty one. A trapped signal goes back to its default
    // in the shell's children, while an ignored one would stay ignored in the program, and Ctrl+C
    // could not end it. The inner shell writes its process number and then becomes the program
    // through exec, so the file pid names the program itself. The status is saved before stty
    // runs, which would replace $?.
    PtySession::Options options = Options(term);
    // -echoe -echok: modes the dialogue sets, so that ours left behind would show.
    options.shell_command =
        "trap : INT; stty -echoe -echok; stty -g > modes.before; sh -c 'echo $$ > pid; exec " +
        kBinary + " " + arguments + "'; echo $? > status; stty -g > modes.after";
    return options;
  }
  // Counts in everything the session has written since its start, not only in what is new. A
  // question that comes again must be awaited with times = 2; with 1 the first asking would
  // satisfy the wait at once.
  static bool Asked(PtySession& s, const std::string& question, int times = 1) {
    return s.WaitFor([&] {
      int count = 0;
      for (std::size_t at = s.Output().find(question); at != std::string::npos;
           at = s.Output().find(question, at + 1)) {
        ++count;
      }
      return count >= times;
    });
  }
  // Needs a session whose shell command writes status, modes.before and modes.after. The shell's
  // exit comes first, since the files are complete only then. If stty failed both times, two empty
  // files would be equal, so modes.before must hold something. A failed assertion leaves only this
  // helper, and the calling test goes on.
  void ExpectModesAsBefore(PtySession& s, const std::string& status) {
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(ReadWholeFile(dir.File("status")), status + "\n");
    EXPECT_FALSE(ReadWholeFile(dir.File("modes.before")).empty());
    EXPECT_EQ(ReadWholeFile(dir.File("modes.after")), ReadWholeFile(dir.File("modes.before")));
  }
};

TEST_F(LineModeInATerminal, ADumbTerminalIsAskedLineByLineWithTheTerminalsEcho) {
  PtySession s(Terminal("dumb"));
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  s.Send("c:\\dat1\r");
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] ", 2));
  EXPECT_EQ(s.Bells(), 1) << "the refusal rings on a terminal";
  // The terminal takes the x back before the program reads the line, so "c:\datx", the erase
  // character and "a" arrive as "c:\data". The literal is in two parts because the hex escape
  // would otherwise take the a as a further digit.
  s.Send(
      "c:\\datx\x7f"
      "a\r");  // the terminal's own erase edits the answer
  ASSERT_TRUE(Asked(s, "[640x200] "));
  s.Send("  \r");
  ASSERT_TRUE(Asked(s, "[640x480] "));
  s.Send("\r");
  ASSERT_TRUE(Asked(s, "? [Y] "));
  s.Send("n\r");
  ASSERT_TRUE(Asked(s, "Are these correct? [Y] "));
  s.Send("\r");
  ExpectModesAsBefore(s, "0");
  EXPECT_EQ(ConfigBytes(), RecordBytes("C:\\DATA\\", "640x480", "IBM"));
  const std::string& out = s.Output();
  EXPECT_NE(out.find("kestrova-install: 'dumb' cannot address the cursor; asking line by line"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Data files: [A:\\] c:\\dat1\r\n\aNot taken: the digit 1."), std::string::npos)
      << out;
  EXPECT_NE(out.find("[640x480] \r\n"), std::string::npos) << "the echo ends the answer";
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence";
}

// An editor's shell buffer: the terminal does not echo, the editor shows
// what is typed itself. The dialogue leaves it so; nothing shows twice.
TEST_F(LineModeInATerminal, AnEchoTurnedOffStaysOffAndNoAnswerShowsTwice) {
  PtySession::Options options = Terminal("dumb");
  // Put in front, so that modes.before already has the echo off. The comparison at the end then
  // fails if the dialogue turns it on.
  options.shell_command = "stty -echo; " + options.shell_command;
  PtySession s(options);
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  s.Send("c:\\data\r");
  ASSERT_TRUE(Asked(s, "[640x200] "));
  s.Send("\r\r\r");
  ExpectModesAsBefore(s, "0");
  EXPECT_EQ(ConfigBytes(), RecordBytes("C:\\DATA\\", "640x200", "EPSON"));
  // The search is for small letters. The summary shows the directory in capitals, so only an echo
  // of the answer could match.
  EXPECT_EQ(s.Output().find("c:\\data"), std::string::npos) << s.Output();
}

// Every line the dialogue writes, refusals too, fits the terminal's width.
TEST_F(LineModeInATerminal, LinesFitATeletypesSeventyTwoColumns) {
  PtySession s(Terminal("tty33"));
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  s.Send("c:\\data1.\r");
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] ", 2));
  s.Send("\r");
  ASSERT_TRUE(Asked(s, "[640x200] "));
  s.Send("x\r");
  ASSERT_TRUE(Asked(s, "[640x200] ", 2));
  // One at a time: an answer typed ahead is echoed before its question.
  for (const char* question : {"? [Y] ", "Are these correct? [Y] "}) {
    s.Send("\r");
    ASSERT_TRUE(Asked(s, question));
  }
  s.Send("\r");
  ExpectModesAsBefore(s, "0");
  const std::string& out = s.Output();
  EXPECT_NE(out.find("Not taken: the letter x."), std::string::npos) << out;
  // Carriage returns and bells take no column and are removed before a line is measured. The
  // longest line may have 71 characters. The lower bound after the loop is needed because lines
  // broken far too early would also pass the upper one.
  std::size_t longest = 0;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = out.substr(start, end - start);
    std::erase_if(line, [](char c) { return c == '\r' || c == '\a'; });
    EXPECT_LT(line.size(), 72U) << line;
    longest = std::max(longest, line.size());
  }
  EXPECT_GT(longest, 60U) << "the lines are filled";
}

// The window made narrower while a question waits (the resize's signal
// is sent before the answer is typed): the lines after it fit.
TEST_F(LineModeInATerminal, LinesFitAWindowMadeNarrower) {
  PtySession s(Terminal("dumb"));
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  s.Resize(25, 50);
  s.Send("1\r");
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] ", 2));
  // Takes the last refusal and all that follows it. The wait for the second question guarantees
  // that it has been written; without a match, substr would throw. The question at the end has no
  // line end yet and is not measured.
  const std::string refusal = s.Output().substr(s.Output().rfind("Not taken"));
  std::size_t longest = 0;
  for (std::size_t start = 0, end; (end = refusal.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LT(end - start, 50U) << refusal;
    longest = std::max(longest, end - start);
  }
  EXPECT_GT(longest, 40U) << refusal;
  // Ctrl+D on an empty line is the end of input to the terminal, so the run ends with status 1 and
  // needs no more answers.
  s.Send("\x04");
  ExpectModesAsBefore(s, "1");
}

TEST_F(LineModeInATerminal, LineModeIsAskedForUnderATerminalThatCanDrawTheForm) {
  WriteWholeFile(dir.File("CONFIG.KST"), kStored + "tail");
  PtySession s(Terminal("xterm-256color", "--line-mode"));
  ASSERT_TRUE(Asked(s, "Data files: [C:\\DATA\\] "));
  // Four empty answers sent at once: the terminal keeps them, and each question takes one line.
  // All stored values are accepted, so the file must come back with its tail.
  s.Send("\r\r\r\r");
  ExpectModesAsBefore(s, "0");
  EXPECT_EQ(ConfigBytes(), kStored + "tail");
  EXPECT_EQ(s.Output().find("asking line by line"), std::string::npos) << "asked for: no notice";
  EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
  EXPECT_NE(s.Output().find("The record was written to "), std::string::npos);
}

TEST_F(LineModeInATerminal, TheEndOfInputEndsTheRunWritingNothing) {
  WriteWholeFile(dir.File("CONFIG.KST"), kStored);
  PtySession s(Terminal("dumb"));
  ASSERT_TRUE(Asked(s, "Data files: [C:\\DATA\\] "));
  s.Send("\r");
  ASSERT_TRUE(Asked(s, "[720x348] "));
  // One answer has been taken by now and the second question is open. The end of input must still
  // leave the stored record as it was.
  s.Send("\x04");
  ExpectModesAsBefore(s, "1");
  EXPECT_NE(s.Output().find("kestrova-install: end of input; nothing was written"),
            std::string::npos);
  EXPECT_EQ(ConfigBytes(), kStored);
}

TEST_F(LineModeInATerminal, ATerminationSignalGivesTheModesBackAndEndsAsTheSignal) {
  PtySession s(Terminal("dumb"));
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  s.Send("q");  // half an answer, in the terminal's line
  // The echo shows that the letter has reached the terminal before the signal is sent.
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().ends_with("q"); }));
  // The signal goes to the program alone, and the shell around it lives on to write the status:
  // 143 is 128 + 15, the number of SIGTERM.
  kill(std::stoi(ReadWholeFile(dir.File("pid"))), SIGTERM);
  ExpectModesAsBefore(s, "143");
  EXPECT_EQ(ConfigBytes(), "");
}

TEST_F(LineModeInATerminal, ARecordChangedBeforeTheConfirmationIsNotUndone) {
  WriteWholeFile(dir.File("CONFIG.KST"), kStored);
  PtySession s(Terminal("dumb"));
  ASSERT_TRUE(Asked(s, "Data files: [C:\\DATA\\] "));
  s.Send("\r\r\r");
  ASSERT_TRUE(Asked(s, "Are these correct? [Y] "));
  const std::string newer = RecordBytes("Z:\\", "640x480", "EPSON");
  // The first question has shown the stored directory, so the program has read the old record by
  // now. The change falls between that reading and the commit, which must notice it, stop with
  // status 1 and leave the newer bytes alone.
  WriteWholeFile(dir.File("CONFIG.KST"), newer);
  s.Send("\r");
  ExpectModesAsBefore(s, "1");
  EXPECT_EQ(ConfigBytes(), newer);
  EXPECT_NE(s.Output().find("Are these correct? [Y] \r\nError 75  at pgm-ctr: 215\r\n"),
            std::string::npos)
      << s.Output();
  EXPECT_NE(s.Output().find("(error 75 at 215)"), std::string::npos) << s.Output();
}

TEST_F(LineModeInATerminal, QuestionsToALogAnswersFromTheTerminal) {
  PtySession s(Terminal("xterm-256color", "> transcript"));
  // Only standard output goes to the file. The notice is on standard error and still appears in
  // the terminal, while the questions have to be looked for in the transcript.
  ASSERT_TRUE(s.WaitFor([&] {
    return s.Output().find("standard output is not a terminal; asking line by line") !=
           std::string::npos;
  }));
  ASSERT_TRUE(
      WaitUntil([&] { return ReadWholeFile(dir.File("transcript")).ends_with("] "); }, 10s));
  s.Send("b:\r");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadWholeFile(dir.File("transcript")).ends_with("] "); }, 10s));
  s.Send("\r\r\r");
  ExpectModesAsBefore(s, "0");
  EXPECT_EQ(ConfigBytes(), RecordBytes("B:\\", "640x200", "EPSON"));
  const std::string log = ReadWholeFile(dir.File("transcript"));
  // The terminal echoes the answer to its own screen, not into the file. In the log the line end
  // comes directly after the question, and "b:" shows only in the summary, as B:\.
  EXPECT_NE(log.find("Data files: [A:\\] \nEnter display pixels"), std::string::npos) << log;
  EXPECT_NE(log.find("  Data files: B:\\\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\a'), std::string::npos) << "no bell into a file";
}

// Questions into a pipe whose reader is gone: the run ends as the writer of
// a pipe does by default, with the terminal's modes back first.
TEST_F(LineModeInATerminal, AReaderGoneEndsTheRunAsSigpipeWithTheModesBack) {
  // The reader, true, exits without reading anything. bash is needed for PIPESTATUS, whose first
  // entry is the program's status; $? would be that of true.
  PtySession::Options options = Options();
  // Modes that are not the dialogue's, so that ours left behind would show.
  options.shell_command = "trap : INT; stty -echo; stty -g > modes.before; bash -c '" + kBinary +
                          " --line-mode | true; echo ${PIPESTATUS[0]} > status'; stty -g > "
                          "modes.after";
  PtySession s(options);
  // Each answer makes the next question go out; the first after the reader
  // has gone meets the closed pipe.
  for (int answer = 0; answer < 4 && !FileExists(dir.File("status")); ++answer) {
    // The pipe may be closed before the first question goes out, so each turn gives the run 300 ms
    // to end before another answer is sent.
    if (WaitUntil([&] { return FileExists(dir.File("status")); }, 300ms)) break;
    s.Send("\r");
  }
  ExpectModesAsBefore(s, std::to_string(128 + SIGPIPE));
}

TEST_F(LineModeInATerminal, CtrlZStopsTheDialogueAndFgAsksTheQuestionAgain) {
  PtySession s(ShellOptions());
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(1).find("shell$") != std::string::npos; }));
  s.Send(kBinary + " --line-mode\r");
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] "));
  // Left without Enter, so the letters are still in the terminal's line when Ctrl+Z comes. If they
  // outlived the stop, the next Enter would send them as the directory and the record would not be
  // the default one.
  s.Send("abc");
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().ends_with("abc"); }));
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("Stopped") != std::string::npos; }));
  s.Send("fg\r");
  ASSERT_TRUE(Asked(s, "Data files: [A:\\] ", 2)) << s.Output();
  s.Send("\r\r\r\r");
  ASSERT_TRUE(
      s.WaitFor([&] { return s.Output().find("The record was written") != std::string::npos; }));
  // The interactive shell keeps running, so there is no exit to wait for, and the file is polled
  // instead.
  ASSERT_TRUE(WaitUntil([&] { return ConfigBytes() == kDefaults; }, 10s))
      << "what was typed before the stop is dropped with it";
}

// Ctrl+C at each question: the answers before it, then Ctrl+C as the
// terminal's line discipline turns it into SIGINT.
class CtrlCAtEachQuestion : public LineModeInATerminal,
                            public testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(CtrlCAtEachQuestion, EndsAt130WritingNothing) {
  const auto [question, answers] = GetParam();
  WriteWholeFile(dir.File("CONFIG.KST"), kStored);
  PtySession s(Terminal("dumb"));
  const char* kQuestions[] = {"Data files: [", "Enter display pixels", "Does your printer",
                              "Are these correct?"};
  // Each question is awaited before its answer is sent. The first answer changes the directory to
  // z:, so a record written in spite of the Ctrl+C would differ from the stored one. The exit
  // status 130 is 128 + 2, the number of SIGINT.
  for (int i = 0; i < answers; ++i) {
    ASSERT_TRUE(Asked(s, kQuestions[i]));
    s.Send(i == 0 ? "z:\r" : "\r");
  }
  ASSERT_TRUE(Asked(s, question));
  s.Send("\x03");
  ExpectModesAsBefore(s, "130");
  EXPECT_NE(s.Output().find("kestrova-install: interrupted; nothing was written"),
            std::string::npos)
      << s.Output();
  EXPECT_EQ(ConfigBytes(), kStored);
}

// The number beside a question is its index in kQuestions and thus the count of answers before it:
// 2 for the printer, after the directory and the display.
INSTANTIATE_TEST_SUITE_P(Questions, CtrlCAtEachQuestion,
                         testing::Values(std::pair{"Data files: [", 0},
                                         std::pair{"Enter display pixels", 1},
                                         std::pair{"Does your printer", 2},
                                         std::pair{"Are these correct?", 3}),
                         [](const auto& info) { return TestNameFrom(info.param.first); });

// The same session typed on the form and answered line by line stores the
// same bytes.
struct BothWays {
  const char* name;
  std::optional<std::string> record;
  std::string form_keys;  // "<Delete>" stands for the terminal's Delete key
  // The display often needs one line more here than it needs Enters on the form. Two spaces and
  // Enter settle it there, while in the dialogue the line of spaces is followed by an empty one.
  std::string lines;
};

void PrintTo(const BothWays& session, std::ostream* out) {
  *out << session.name;
}

class TypedAndAnswered : public EndToEnd, public testing::WithParamInterface<BothWays> {};

// Each turn replaces one mark of eight characters and searches again from the start. The loop ends
// because the key's bytes do not contain the mark.
std::string WithDelete(std::string keys) {
  const std::string del = TerminfoKey("xterm-256color", "kdch1");
  for (std::size_t at = keys.find("<Delete>"); at != std::string::npos;
       at = keys.find("<Delete>")) {
    keys.replace(at, 8, del);
  }
  return keys;
}

TEST_P(TypedAndAnswered, StoreIdenticalBytes) {
  const BothWays& session = GetParam();
  // Each run has a directory of its own with the same starting record, so neither can find what
  // the other has written.
  TempDir on_the_form;
  TempDir by_lines;
  if (session.record) {
    WriteWholeFile(on_the_form.File("CONFIG.KST"), *session.record);
    WriteWholeFile(by_lines.File("CONFIG.KST"), *session.record);
  }
  PtySession::Options options = Options();
  options.directory = on_the_form.path();
  PtySession s(options);
  // The first cell of the directory field. The keys are sent once the cursor stands there, when
  // the form is ready for them.
  ASSERT_TRUE(s.WaitForCursor(14, 22));
  s.Send(WithDelete(session.form_keys));
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status) << s.Screen();
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const ChildResult lines = RunWithAnswers(by_lines, session.lines);
  EXPECT_EQ(lines.exit_status, 0) << lines.out << lines.err;
  const std::string stored = ConfigBytesIn(on_the_form);
  EXPECT_EQ(stored.size() >= 42 ? stored : "", stored) << "the form wrote its record";
  EXPECT_EQ(ConfigBytesIn(by_lines), stored);
}

const BothWays kBothWays[] = {
    {"Enter in every field", std::nullopt, "\r\r\r\r", "\n\n\n\n"},
    {"a directory, two steps, IBM", kStored, "<Delete>c:\\data\r  \rn\r\r",
     "c:\\data\n  \n\nn\n\n"},
    {"a blank entry, then a directory cut at its space", std::nullopt,
     "<Delete> \r<Delete>c:\\my data\r\r\r\r", " \nc:\\my data\n\n\n\n"},
    {"N at the confirmation, then the stored values", kStored + "tail",
     "<Delete>d:\r \ry\rn\r\r\r\r\r", "d:\n \n\ny\nn\n\n\n\n\n"},
    {"thirty letters", std::nullopt, "<Delete>" + std::string(30, 'q') + "\r\r\r\r",
     std::string(30, 'q') + "\n\n\n\n"},
    {"seven steps of the display", RecordBytes("A:\\", "720x400", "EPSON"), "\r       \r\r\r",
     "\n       \n\n\n\n"},
    {"two spaces as the directory", std::nullopt, "<Delete>  \r\r\r\r", "  \n\n\n\n"},
    {"control bytes in the record", RecordBytes("\x1b[2J\a", "72\r0x3\x9b", "epson") + "\xff",
     "\r\r\r\r", "\n\n\n\n"},
};
INSTANTIATE_TEST_SUITE_P(Sessions, TypedAndAnswered, testing::ValuesIn(kBothWays),
                         [](const testing::TestParamInfo<BothWays>& info) {
                           return TestNameFrom(info.param.name);
                         });
}  // namespace

namespace {
// Answers from a pipe, the dialogue into a file: the log holds each answer
// after its question, as the dialogue went.
TEST(LineModeLog, APipedRunLogsEachAnswerAfterItsQuestion) {
  TempDir here;
  // RunWithAnswers appends the program once more to a redirect that does not start with "<". The #
  // at the end turns that addition into a shell comment. The exit before it hands on the
  // pipeline's status, which is the program's.
  const ChildResult result =
      RunWithAnswers(here, "c:\\data\n  \n\nn\n\n", "cat answers | \"$0\" > log 2>&1; exit $? #");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), RecordBytes("C:\\DATA\\", "640x480", "IBM"));
  const std::string log = ReadWholeFile(here.File("log"));
  // No terminal echoes here, so the answers are in the log only because the dialogue writes them
  // itself.
  EXPECT_NE(log.find("Data files: [A:\\] c:\\data\n"
                     "Enter display pixels (Space Bar to Toggle): [640x200]   \n"
                     "Enter display pixels (Space Bar to Toggle): [640x480] \n"
                     "Does your printer use EPSON commands? Y or IBM N ? [Y] n\n"),
            std::string::npos)
      << log;
}

// What a relay of two pipes makes of the run, as ssh -T relays a remote
// program's standard output and error: it gathers what has come for a
// moment, and of what both hold it passes standard output's on first.
std::string RelayedAsOne(const std::string& directory, const std::string& answers) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return "no pipe";
  const pid_t pid = fork();
  // The child leaves through execve or _exit only, so it never runs the exit handlers of the test
  // program or flushes its buffers a second time. The answers are opened before chdir, so a
  // relative path counts from the test's own directory. The environment holds PATH alone, and the
  // program sees no TERM.
  if (pid == 0) {
    const int in = open(answers.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    char* const argv[] = {const_cast<char*>(kBinary.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  // The parent has to give up its writing ends. While it held them, the pipes would never report
  // their end, and the loop would stop only when poll runs out of time.
  close(out[1]);
  close(err[1]);
  std::string relayed;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // A source that has ended is set to -1, which poll ignores; the loop is over when both are. Ten
  // seconds without a byte or an end also stop it.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, 10000) <= 0) break;
    std::this_thread::sleep_for(20ms);  // gathered for one packet
    for (pollfd& source : fds) {
      if (source.fd < 0) continue;
      // Asked again after the pause, because the first poll may have seen only one of the two.
      // Standard output is first in the array, so when both hold bytes its bytes are passed on
      // first, whichever were written earlier.
      pollfd now = {source.fd, POLLIN, 0};
      if (poll(&now, 1, 0) <= 0) continue;
      char piece[4096];
      const ssize_t got = read(source.fd, piece, sizeof piece);
      if (got > 0) {
        relayed.append(piece, static_cast<std::size_t>(got));
      } else {
        close(source.fd);
        source.fd = -1;
      }
    }
  }
  waitpid(pid, nullptr, 0);
  return relayed;
}

TEST(LineModeRelayed, WhyItAsksLineByLineComesBeforeTheFirstQuestion) {
  TempDir here;
  WriteWholeFile(here.File("answers"), "\n\n\n\n");
  const std::string relayed = RelayedAsOne(here.path(), here.File("answers"));
  // Searching backwards from position 0 can match only at the very start. Had the notice and the
  // heading been gathered in the same round, the heading would stand first and this would fail.
  EXPECT_EQ(relayed.rfind(kNotATerminal + "--  KESTROVA CONFIGURATION INSTALLER  --\n", 0), 0U)
      << relayed;
}

// Memory runs out at each allocation of a run in turn, from there on: a run
// that wrote the record says so and succeeds; one that did not fails and
// says nothing was written or that memory ran out.
TEST(LineModeMemory, RunningOutAfterTheCommitNeverFailsTheRun) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator comes first, not a preload";
  const std::string wanted = RecordBytes("D:\\", "640x200", "EPSON");
  // Counts runs in which the preload refused nothing, as the position lay behind their last
  // allocation. A run with a refusal sets it back to 0, and ten quiet ones in a row end the loop.
  // If position 3000 comes first, the check at the end fails.
  int quiet_runs = 0;  // in a row, meeting no failure: the run is over before
  // The first allocation is the loader's, before the preload counts.
  for (int position = 2; position < 3000 && quiet_runs < 10; ++position) {
    TempDir here;
    WriteWholeFile(here.File("CONFIG.KST"), kDefaults);
    const std::string where = "KESTROVA_MEMORY_FULL_FROM=" + std::to_string(position);
    WriteWholeFile(here.File("answers"), "d:\n\n\n\n");
    ChildOptions options;
    options.directory = here.path();
    // The preload for the program alone, not the shell that gives it the answers.
    options.arguments = {"-c",
                         "exec env " + where + " KESTROVA_FAILURE_NOTE=failed LD_PRELOAD=" +
                             std::string(KESTROVA_MEMORY_FULL_PRELOAD) + " \"$0\" < answers",
                         kBinary};
    const ChildResult result = RunChild("/bin/sh", options);
    // The note is looked for in the run's own new directory, so one left by an earlier position
    // cannot count.
    quiet_runs = FileExists(here.File("failed")) ? 0 : quiet_runs + 1;
    // The file decides which result is right, not the status. With the new record in place, the
    // run must report success even if memory ran out afterwards.
    if (ReadWholeFile(here.File("CONFIG.KST")) == wanted) {
      EXPECT_EQ(result.exit_status, 0) << where << ": " << result.err;
      EXPECT_NE(result.out.find("The record was written to "), std::string::npos)
          << where << ": " << result.out;
      continue;
    }
    // Without the new record the old one must be there whole; a file written in part matches
    // neither and fails here.
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), kDefaults) << where;
    EXPECT_EQ(result.exit_status, 1) << where;
    EXPECT_NE(result.err.find("memory"), std::string::npos) << where << ": " << result.err;
  }
  EXPECT_EQ(quiet_runs, 10) << "runs long enough to meet no failure";
}
}  // namespace
