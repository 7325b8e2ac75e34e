/*
 * Drives RunLineDialogue with scripted answers against a real file in a temporary directory, then
 * checks the bytes left in the file, the transcript, the bells and the returned ProgramStop. One
 * table of sessions feeds a parameterised test, which writes the record a row begins with, runs
 * the dialogue and looks for the row's texts in order. The single tests take what a row cannot
 * express, such as a whole transcript, a signal or a file changed in mid-run. The record must be
 * in place before the run, since the dialogue offers its values in brackets.
 */
#include "installer/line_dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "system/posix_file_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/form_expectations.h"
#include "tests/support/scripted_lines.h"
#include "tests/support/temp_dir.h"

namespace {
const std::string kDefaults = RecordBytes("A:\\", "640x200", "EPSON");
// Differs from kDefaults in all three fields, so a value taken from the wrong one of the two shows
// up in any comparison.
const std::string kStored = RecordBytes("C:\\DATA\\", "720x348", "IBM");

// The brackets hold the values of kDefaults, so the directory, display and printer prompts match
// only while those are shown. Rows that begin with kStored spell out their own brackets; the one
// for Ctrl+C at the directory takes the first 12 characters, "Data files: ", which end just before
// the bracket.
const std::string kDirectory = "Data files: [A:\\] ";
const std::string kDisplay = "Enter display pixels (Space Bar to Toggle): [640x200] ";
// The record's word is offered as a letter: EPSON as [Y], IBM as [N].
const std::string kPrinter = "Does your printer use EPSON commands? Y or IBM N ? [Y] ";
const std::string kConfirm = "Are these correct? [Y] ";

using FakeLines = ScriptedLines;

struct Session {
  std::string name;
  std::optional<std::string> record;  // CONFIG.KST before; none: missing
  // One entry for each line read, not for each question: a refused answer, or spaces at the
  // display, bring the same question again and use up a further entry.
  std::vector<std::string> answers;
  int status;
  // An empty string is not the same as none: it demands that the file exists and holds no bytes.
  std::optional<std::string> file;     // afterwards; none: as before
  std::vector<std::string> says = {};  // in this order in the transcript
  // One for each refused answer. A blank directory entry or N at the confirmation starts over
  // without a bell.
  int bells = 0;
  std::string stderr_line = {};
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name; the
// records hold control bytes that would otherwise clutter the report.
void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}

// GoogleTest builds a new fixture for each test and each row, so every run has its own directory
// and no record is carried over to the next.
class LineDialogueTest : public testing::Test {
 protected:
  std::string Path() const { return dir.File("CONFIG.KST"); }
  ProgramStop Run(FakeLines& lines) {
    // The interrupts come from the same script as the answers, so that kBreak or kTerminate in the
    // list of answers can reach the dialogue.
    return RunLineDialogue(lines, {files, clock, lines.interrupts}, Path());
  }

  TempDir dir;
  PosixFileSystem files;
  FakeClock clock;
};

// Every line of the transcript fits 79 columns and holds no control byte.
void ExpectPlainLines(const std::string& transcript, const std::string& where) {
  std::istringstream lines(transcript);
  // getline drops the newline, so it neither counts towards the 79 nor is taken for a control
  // byte.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79U) << where << ": " << line;
    for (const char c : line) {
      // Without the cast, a byte from 128 up would be negative where char is signed and fail the
      // lower bound; with it 0xC3 is 195 and passes.
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && c != 127) << where << ": " << line;
    }
  }
}

// How often the text stands in the transcript.
int Count(const std::string& transcript, const std::string& text) {
  int count = 0;
  // The search goes on one character after the last find, so overlapping finds count too: "aa"
  // stands twice in "aaa".
  for (std::size_t at = transcript.find(text); at != std::string::npos;
       at = transcript.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(LineDialogueTest, ANewInstallationWithEnterAlone) {
  FakeLines lines;
  // One empty answer for each of the four questions: directory, display, printer and confirmation.
  lines.answers = {"", "", "", ""};
  const ProgramStop stop = Run(lines);
  EXPECT_EQ(stop.exit_status, 0);
  EXPECT_EQ(ReadWholeFile(Path()), kDefaults);
  // The whole transcript is compared, so any change of wording or line breaks fails here. The
  // newline after each prompt is written by the dialogue itself, as no terminal echoes the Enter.
  EXPECT_EQ(lines.transcript,
            "--  KESTROVA CONFIGURATION INSTALLER  --\n"
            "\n"
            "As requested below enter the drive and directory where\n"
            "KESTROVA data files will be located.  The\n"
            "format of the entry is X:\\XXXXX\\XXXXX\n"
            "\n"
            "Enter alone keeps the value shown in brackets.\n"
            "\n" +
                kDirectory + "\n" + kDisplay + "\n" + kPrinter +
                "\n"
                "\n"
                "To be stored:\n"
                "  Data files: A:\\\n"
                "  Display pixels: 640x200\n"
                "  Printer commands: EPSON\n" +
                kConfirm + "\nThe record was written to " + Path() + ".\n");
}

TEST_F(LineDialogueTest, OnATerminalTheEchoEndsEachAnswer) {
  FakeLines lines;
  lines.echo = AnswerEcho::kTerminal;
  lines.answers = {"", "", "", ""};
  Run(lines);
  // The two prompts stand side by side because the terminal's own echo of Enter has already ended
  // the line; a newline from the dialogue as well would leave a blank line on the screen.
  EXPECT_NE(lines.transcript.find(kDirectory + kDisplay), std::string::npos) << lines.transcript;
}

class Sessions : public LineDialogueTest, public testing::WithParamInterface<Session> {};

TEST_P(Sessions, StoreWhatTheFormWouldAndSaySo) {
  const Session& session = GetParam();
  // Without a record nothing is written, and the dialogue meets a missing file.
  if (session.record) WriteWholeFile(Path(), *session.record);
  FakeLines lines;
  lines.answers.assign(session.answers.begin(), session.answers.end());
  const ProgramStop stop = Run(lines);
  EXPECT_EQ(stop.exit_status, session.status) << lines.transcript;
  EXPECT_EQ(stop.message, session.stderr_line);
  EXPECT_EQ(lines.bells, session.bells);
  // A row without a file expects its starting record back, byte for byte. With neither given, the
  // content is not checked.
  const std::optional<std::string> expected = session.file ? session.file : session.record;
  if (expected) {
    EXPECT_EQ(ReadWholeFile(Path()), *expected);
  }
  std::size_t at = 0;
  for (const std::string& text : session.says) {
    // Each search starts behind the previous find, so a text listed twice must appear twice, as
    // kDirectory does where a refused answer brings the question again. ASSERT stops the row on a
    // miss, since npos plus the length would be no usable position.
    const std::size_t found = lines.transcript.find(text, at);
    ASSERT_NE(found, std::string::npos) << "'" << text << "' after " << at << " in\n"
                                        << lines.transcript;
    at = found + text.size();
  }
  ExpectPlainLines(lines.transcript, session.name);
}

const std::string kInterrupted = "interrupted; nothing was written";
const std::string kEndOfInput = "end of input; nothing was written";

// Spaces at the display step through a list of six, counted from 640x200 whatever the record
// holds, and the count runs on between answers. With 720x400 stored, one space shows 640x350 and
// five more complete the round to 640x200. The new value is shown and asked again, so such rows
// need an extra empty answer; a listed value or its number goes straight on. A directory shorter
// than its 30 characters gains a closing backslash, while 30 letters B leave no room for one.
// Status 130 is 128 plus 2, the number of SIGINT.
const Session kSessions[] = {
    {"the road of one run",
     std::nullopt,
     {"c:\\data", "  ", "", "", ""},
     0,
     RecordBytes("C:\\DATA\\", "640x480", "EPSON"),
     {kDirectory, kDisplay, "[640x480]", "  Data files: C:\\DATA\\\n",
      "  Display pixels: 640x480\n", "  Printer commands: EPSON\n", "The record was written to"}},
    {"a digit and a full stop refused, then the question again",
     std::nullopt,
     {"c:\\data1.x", "c:\\data", "", "", ""},
     0,
     RecordBytes("C:\\DATA\\", "640x200", "EPSON"),
     {kDirectory, "Not taken: the digit 1 and the full stop.",
      "Data files takes letters, the left\nsquare bracket", kDirectory, kDisplay},
     1},
    {"control bytes, a tab, UTF-8 and a bad byte refused",
     std::nullopt,
     {"a\x1b[2J\tb\xc3\xa9\xff\x7f", "", "", "", ""},
     0,
     kDefaults,
     {"Not taken: the escape character, the digit 2, the tab, the character U+00E9,\n"
      "the byte 0xFF and the control character 0x7F."},
     1},
    {"a C1 control in UTF-8 named as one character",
     std::nullopt,
     {"a\xc2\x9b", "", "", "", ""},
     0,
     kDefaults,
     {"Not taken: the control character U+009B."},
     1},
    {"a line longer than the field",
     std::nullopt,
     {std::string(31, 'A'), std::string(30, 'B'), "", "", ""},
     0,
     RecordBytes(std::string(30, 'B'), "640x200", "EPSON"),
     {"The answer is longer than 30 characters.", kDirectory},
     1},
    {"a line longer than any answer",
     std::nullopt,
     {std::string(300, ' '), "", "", "", ""},
     0,
     kDefaults,
     {"The answer is longer than 30 characters."},
     1},
    {"a space is a blank entry: the dialogue starts over and says so",
     kStored,
     {" ", "", "", "", ""},
     0,
     kStored,
     {"Data files: [C:\\DATA\\] ", "The entry was blank: starting over with the stored values.",
      "Data files: [C:\\DATA\\] ", "[720x348]", "? [N] "}},
    {"thirty spaces are a blank entry too, two spaces are not",
     std::nullopt,
     {std::string(30, ' '), "  ", "", "", ""},
     0,
     RecordBytes("\\", "640x200", "EPSON"),
     {"The entry was blank", "  Data files: \\\n"}},
    {"a space in the middle cuts the directory",
     std::nullopt,
     {"C:\\MY DATA", "", "", ""},
     0,
     RecordBytes("C:\\MY\\", "640x200", "EPSON"),
     {"  Data files: C:\\MY\\\n"}},
    {"each space steps the display, shown and asked again",
     RecordBytes("C:\\", "720x400", "EPSON"),
     {"", " ", "     ", "", "", ""},
     0,
     RecordBytes("C:\\", "640x200", "EPSON"),
     {"[720x400] ", "[640x350] ", "[640x200] ", "  Display pixels: 640x200\n"}},
    {"a value of the list is stepped to by the form's own spaces, then taken",
     RecordBytes("C:\\", "720x348", "EPSON"),
     {"", "720x350", "", ""},
     0,
     RecordBytes("C:\\", "720x350", "EPSON"),
     {"[720x348] \nDoes your printer", "  Display pixels: 720x350\n"}},
    {"a listed value in capitals, or with spaces around it, is the same value",
     RecordBytes("C:\\", "640x200", "EPSON"),
     {"", " 720X350 ", "", ""},
     0,
     RecordBytes("C:\\", "720x350", "EPSON"),
     {"  Display pixels: 720x350\n"}},
    {"the number of a value in the list, the first one six steps away",
     RecordBytes("C:\\", "640x350", "EPSON"),
     {"", "1", "", ""},
     0,
     RecordBytes("C:\\", "640x200", "EPSON"),
     {"  Display pixels: 640x200\n"}},
    {"the value shown, answered, is kept as Enter keeps it",
     RecordBytes("C:\\", "720x348", "EPSON"),
     {"", "720x348", "", ""},
     0,
     RecordBytes("C:\\", "720x348", "EPSON"),
     {"  Display pixels: 720x348\n"}},
    {"a value not in the list, or a number past it, is refused with the steps said",
     std::nullopt,
     {"", "640x481", "7", "", "", ""},
     0,
     kDefaults,
     {"Not taken: the digit 6, the digit 4, the digit 0, the letter x, the digit 8 and",
      "720x400, or its number in that list, 1 to 6; or spaces, each one step along the\nlist "
      "counted from 640x200 whatever is shown, so one space shows 640x350.",
      "Not taken: the digit 7."},
     2},
    {"N at the printer, in lower case",
     std::nullopt,
     {"", "", "n", ""},
     0,
     RecordBytes("A:\\", "640x200", "IBM"),
     {"  Printer commands: IBM\n"}},
    {"y at the printer of an IBM record",
     kStored,
     {"", "", "y", ""},
     0,
     RecordBytes("C:\\DATA\\", "720x348", "EPSON")},
    {"the printer refuses other letters and two answers",
     std::nullopt,
     {"", "", "yes", "yy", "N", "Y"},
     0,
     RecordBytes("A:\\", "640x200", "IBM"),
     {"Not taken: the letter e and the letter s. Answer Y for EPSON or N for IBM",
      "One letter only."},
     2},
    {"N at the confirmation starts over with the stored values",
     kStored,
     {"d:", "  ", "", "y", "n", "", "", "", ""},
     0,
     kStored,
     {"  Data files: D:\\\n", "Starting over with the stored values.", "Data files: [C:\\DATA\\] ",
      "[720x348] ", "? [N] ", "  Data files: C:\\DATA\\\n"}},
    {"the confirmation refuses a space",
     std::nullopt,
     {"", "", "", " ", "y"},
     0,
     kDefaults,
     {"Not taken: the space. Answer Y to write the record or N to start over"},
     1},
    {"the tail of a longer file is kept",
     kStored + "tail bytes",
     {"e:\\x", "", "", ""},
     0,
     RecordBytes("E:\\X\\", "720x348", "IBM") + "tail bytes"},
    {"control bytes in the record are shown as \\xNN and never sent",
     RecordBytes("\x1b[2J\a", "72\r0x3\x9b", "epson"),
     {"", "", "", ""},
     0,
     RecordBytes("\x1b[2J\a\\", "72\r0x3\x9b", "IBM"),
     {"Data files: [\\x1B[2J\\x07] ", "[72\\x0D0x3\\x9B] ", "? [N] "}},
    {"a value whose escapes fill a line leaves a column for the answer",
     RecordBytes(std::string(19, '\x01') + "A", "640x200", "EPSON"),
     {"", "", "", ""},
     0,
     RecordBytes(std::string(19, '\x01') + "A\\", "640x200", "EPSON"),
     {"Data files:\n[\\x01"}},
    {"the end of input before the confirmation",
     kStored,
     {"f:", "  "},
     1,
     std::nullopt,
     {"[720x348] ", "[640x480] \n"},
     0,
     kEndOfInput},
    {"no input at all creates the file and writes nothing",
     std::nullopt,
     {},
     1,
     "",
     {kDirectory + "\n"},
     0,
     kEndOfInput},
    {"Ctrl+C at the directory",
     kStored,
     {FakeLines::kBreak},
     130,
     std::nullopt,
     {kDirectory.substr(0, 12)},
     0,
     kInterrupted},
    {"Ctrl+C at the display",
     kStored,
     {"", FakeLines::kBreak},
     130,
     std::nullopt,
     {"[720x348] "},
     0,
     kInterrupted},
    {"Ctrl+C at the printer",
     kStored,
     {"", "", FakeLines::kBreak},
     130,
     std::nullopt,
     {"? [N] "},
     0,
     kInterrupted},
    {"Ctrl+C at the confirmation",
     kStored,
     {"", "", "", FakeLines::kBreak},
     130,
     std::nullopt,
     {kConfirm},
     0,
     kInterrupted},
};
INSTANTIATE_TEST_SUITE_P(Answers, Sessions, testing::ValuesIn(kSessions),
                         [](const testing::TestParamInfo<Session>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and they must be unique, so the sentences of the table cannot be used
                           // as they stand.
                           return TestNameFrom(info.param.name);
                         });

TEST_F(LineDialogueTest, ATerminationSignalEndsAsTheSignal) {
  FakeLines lines;
  // The first line accepts the directory; the signal arrives at the display question.
  lines.answers = {"", FakeLines::kTerminate};
  const ProgramStop stop = Run(lines);
  EXPECT_EQ(stop.signal_number, 15);
  EXPECT_EQ(stop.exit_status, 128 + 15);
  // The missing file was created before the signal came, and it stays behind empty.
  EXPECT_EQ(ReadWholeFile(Path()), "");
}

TEST_F(LineDialogueTest, ARecordChangedMeanwhileIsNotUndone) {
  WriteWholeFile(Path(), kStored);
  const std::string newer = RecordBytes("Z:\\", "640x480", "EPSON");
  FakeLines lines;
  lines.answers = {"", "", "", ""};
  lines.before_line = [&](int number) {
    if (number == 4) WriteWholeFile(Path(), newer);
  };
  const ProgramStop stop = Run(lines);
  EXPECT_EQ(stop.exit_status, 1);
  EXPECT_NE(stop.message.find("(error 75 at 215)"), std::string::npos) << stop.message;
  EXPECT_NE(lines.transcript.find("Error 75  at pgm-ctr: 215\n"), std::string::npos)
      << lines.transcript;
  // Enter alone would have written kStored back over the newer record; the refusal leaves the
  // other writer's bytes whole.
  EXPECT_EQ(ReadWholeFile(Path()), newer);
}

TEST_F(LineDialogueTest, AnErrorAtTheStartIsTheFormsReport) {
  // A directory under the record's name makes the start fail before any question is put.
  ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);
  FakeLines lines;
  const ProgramStop stop = Run(lines);
  EXPECT_EQ(stop.exit_status, 1);
  EXPECT_NE(stop.message.find("Is a directory"), std::string::npos) << stop.message;
  // Searching backwards from position 0 can match only there, so the report must open the
  // transcript. The place number after it is left open.
  EXPECT_EQ(lines.transcript.rfind("Error 75  at pgm-ctr: ", 0), 0U) << lines.transcript;
  EXPECT_EQ(Count(lines.transcript, "\n"), 1);
  EXPECT_EQ(lines.lines_read, 0);
}
}  // namespace

namespace {
// A long path in UTF-8 has no space to break its line at: the lines, as
// narrow as the output, end between characters, never inside one.
TEST_F(LineDialogueTest, ALongPathIsNeverBrokenInsideACharacter) {
  std::string name;
  // Each character is two bytes, so the name has 80 bytes, twice the width set below, and must be
  // broken somewhere.
  for (int i = 0; i < 40; ++i) name += "\xc3\xa9";
  const std::string deep = dir.File(name);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  FakeLines lines;
  lines.width = 40;
  lines.answers = {"", "", "", ""};
  // Called directly because Run always uses the fixture's own path.
  const ProgramStop stop =
      RunLineDialogue(lines, {files, clock, lines.interrupts}, deep + "/CONFIG.KST");
  EXPECT_EQ(stop.exit_status, 0);
  EXPECT_NE(lines.transcript.find("The record was written to"), std::string::npos);
  std::istringstream in(lines.transcript);
  for (std::string line; std::getline(in, line);) {
    // The width is measured in bytes here, so a line holds at most 20 of these two-byte
    // characters.
    EXPECT_LE(line.size(), 40U) << line;
    for (std::size_t at = 0; at < line.size();) {
      const Utf8Character character = Utf8Front(std::string_view(line).substr(at));
      // A break inside a character would leave 0xC3 alone at the end of one line and 0xA9 at the
      // start of the next, and neither is valid by itself.
      ASSERT_EQ(character.status, Utf8Character::Status::kValid) << line;
      at += character.length;
    }
  }
}
}  // namespace
