// What reaches the terminal: code page 437 glyphs only, a notice in a small
// window and a redraw when it grows, a start-up report below the shell's
// lines. Each run is a row: keys and resizes in; screen, file and status out.
#include <cstdlib>
#include <sstream>

#include "tests/e2e/end_to_end.h"

namespace {
// A record whose directory holds bytes that would be controls if sent as
// they stand: ESC sequences (CSI, OSC, DCS) and C1 codes.
const std::string kHostileDataPath = std::string("\x1b[31m\x1b]0;OWNED\x1b\\") +
                                     "\x9b"
                                     "2J" +
                                     "\x90q\x82\xb0" + "\x1bP1$r";
const std::string kHostileRecord =
    kHostileDataPath + std::string(30 - kHostileDataPath.size(), ' ') + "640x200EPSON";

// The same cells in each locale's glyphs; the sequences of the file never go
// out. C1 controls are single bytes to a terminal in the C locale and the
// code points U+009B and U+0090 to one in UTF-8.
FormRun HostileBytes(const std::string& locale, const std::string& glyphs, bool utf8) {
  return {.name = "file bytes as glyphs in " + locale,
          .record = kHostileRecord,
          .steps = {{.shows = {{18, 10, kPrinterQuestion}, {14, 22, glyphs}}, .cursor = At{14, 22}},
                    {.keys = "\r\r\r\r"}},
          .status = 0,
          .never_sent = {"\x1b[31m", "\x1b]0;", "\x1bP", utf8 ? "\xc2\x9b" : "\x9b",
                         utf8 ? "\xc2\x90" : "\x90"},
          .environment = {{"LC_ALL", locale}}};
}

const std::string kTooSmall = "Please make the window at least 80x24.";

const FormRun kDisplayRuns[] = {
    HostileBytes("C.UTF-8",
                 "\u2190[31m\u2190]0;OWNED\u2190\\\u00a22J\u00c9q\u00e9\u2591"
                 "\u2190P1$r",
                 true),
    HostileBytes("C",
                 "?[31m?]0;OWNED?\\?2J?q??"
                 "?P1$r",
                 false),
    // Nobody saw the form the keys would answer: they are dropped, and the
    // form waits for its first key once it can be seen.
    {.name = "keys typed while the window is too small are dropped",
     .steps = {{.shows = {{1, 1, kTooSmall}}},
               {.keys = "q\r\r\r\r", .quiet = true},
               // The stored values, the cursor on the first field; nothing
               // was committed blind.
               {.shows = {{18, 10, kPrinterQuestion}, {14, 22, "A:\\ "}},
                .cursor = At{14, 22},
                .file = "",
                .resize = std::pair{24, 80}},
               {.shows = {{18, 10, kPrinterQuestion}}, .resize = std::pair{30, 100}},
               {.keys = "w", .shows = {{14, 22, "W:\\"}}},
               {.shows = {{1, 1, kTooSmall}}, .resize = std::pair{24, 60}},
               {.keys = "xyz\r", .quiet = true},
               {.shows = {{14, 10, "Data files: W:\\ "}, {3, 1, std::string(80, '=')}},
                .cursor = At{14, 23},
                .resize = std::pair{25, 80}},
               {.keys = "\r\r\r\r"}},
     .status = 0,
     .file = RecordBytes("W:\\", "640x200", "EPSON"),
     .rows = 20,
     .columns = 70},
    {.name = "Ctrl+Break while the window is too small ends at the next key press",
     .steps = {{.shows = {{1, 1, kTooSmall}}},
               {.keys = "\x03", .quiet = true},  // Ctrl+C alone does not end it
               {.keys = "q"}},
     .status = 130,
     .file = "",
     .rows = 20,
     .columns = 70},
    // As modifyOtherKeys sends it, Ctrl+C is a sequence, dropped with the
    // other keys behind the notice, and still Ctrl+Break.
    {.name = "Ctrl+C as a sequence while the window is too small ends at the next key press",
     .steps = {{.shows = {{1, 1, kTooSmall}}},
               {.keys = "\x1b[27;5;99~", .quiet = true},
               {.keys = "q"}},
     .status = 130,
     .file = "",
     .rows = 20,
     .columns = 70},
};

class DisplayRuns : public EndToEnd, public testing::WithParamInterface<FormRun> {};

TEST_P(DisplayRuns, ScreenAndRecordAreAsListed) {
  Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DisplayRuns, testing::ValuesIn(kDisplayRuns), RunName);

// A record that cannot be opened: the report goes below the shell's lines.
TEST_F(EndToEnd, AReportFromStartUpGoesBelowTheShellsLinesAndClearsNothing) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession::Options options = Options();
  options.shell_command =
      R"(printf 'line one\r\nline two\r\n'; )" + std::string(KESTROVA_BINARY) + "; echo status $?";
  PtySession s(options);
  const Step report{
      .shows = {{1, 1, "line one"},
                {2, 1, "line two"},
                {3, 1, std::string(80, ' ')},  // the line the program started on
                {4, 1, "Error 75  at pgm-ctr: 201 "},
                {5, 1, "kestrova-install: CONFIG.KST: Is a directory (error 75 at 201)"},
                {6, 1, "status 1"}}};
  ASSERT_TRUE(s.WaitFor([&] { return StepMisses(s, report).empty(); })) << StepMisses(s, report);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(StepMisses(s, report), "");
  EXPECT_TRUE(s.CursorVisible());
}
}  // namespace

namespace {
// What goes out between two moments of a run: the bytes of one step.
class StepBytes {
 public:
  explicit StepBytes(PtySession& s) : s_(s), from_(s.Output().size()) {}
  std::string Since() const { return s_.Output().substr(from_); }

 private:
  PtySession& s_;
  std::size_t from_;
};

// A screen reader speaks what the terminal gets: a value printed goes out
// whole, even where most of its cells show the same already; a typed
// character still costs the character alone.
TEST_F(EndToEnd, AValuePrintedIsWrittenWholeATypedCharacterIsOneByte) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  const auto step = [&](const std::string& keys, const std::function<bool()>& done) {
    const StepBytes bytes(s);
    s.Send(keys);
    EXPECT_TRUE(s.WaitFor(done)) << keys;
    EXPECT_TRUE(s.WaitForQuiet(50ms));
    return bytes.Since();
  };
  EXPECT_EQ(step("q", [&] { return s.Text(14, 22, 3) == "Q:\\"; }), "Q");
  EXPECT_NE(step("\r", [&] { return s.CursorRow() == 16; }).find("640x200"), std::string::npos)
      << "entering the field";
  EXPECT_NE(step(" ", [&] { return s.Text(16, 54, 7) == "640x350"; }).find("640x350"),
            std::string::npos)
      << "a toggle";
  step("\r\r", [&] { return s.Text(20, 10, 20) == kConfirmation; });
  const std::string restart =
      step("n\r", [&] { return s.Text(16, 54, 7) == "640x200" && s.CursorRow() == 14; });
  for (const char* value : {"A:\\", "640x200"}) {
    EXPECT_NE(restart.find(value), std::string::npos) << "a restart writes " << value;
  }
  s.Send("\x03q");
  ASSERT_TRUE(s.WaitForExit());
}

// A typed key costs one wait for the terminal, one read and one write: the
// system calls are counted by strace over ten letters, each typed once the
// one before it shows.
TEST_F(EndToEnd, ATypedKeyCostsOneWaitOneReadAndOneWrite) {
  PtySession::Options options = Options();
  const std::string calls = dir.File("calls");
  options.shell_command = "exec strace -qq -o " + calls + " -e trace=poll,ppoll,read,write " +
                          std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  const auto count = [&](const std::string& call) {
    std::istringstream lines(ReadWholeFile(calls));
    int found = 0;
    for (std::string line; std::getline(lines, line);)
      found += line.starts_with(call + "(") ? 1 : 0;
    return found;
  };
  const int polls = count("poll");
  const int reads = count("read");
  const int writes = count("write");
  const std::string letters = "QWERTYUIOP";
  for (std::size_t typed = 1; typed <= letters.size(); ++typed) {
    s.Send(letters.substr(typed - 1, 1));
    ASSERT_TRUE(s.WaitFor(
        [&] { return s.Text(14, 22, static_cast<int>(typed)) == letters.substr(0, typed); }));
  }
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  const int keys = static_cast<int>(letters.size());
  EXPECT_EQ(count("poll") - polls, keys);
  EXPECT_EQ(count("read") - reads, keys);
  EXPECT_EQ(count("write") - writes, keys);
  s.Send("\x03q");
  ASSERT_TRUE(s.WaitForExit());
}

// Over a slow line the first frame is what the form needs: the clear and
// the texts, where the terminal's own blanks are the form's (no colours),
// or its clear fills with the form's background (bce).
TEST_F(EndToEnd, TheFirstFrameCostsWhatTheFormNeeds) {
  const std::pair<const char*, std::size_t> most[] = {
      {"vt100", 600}, {"vt220", 600}, {"xterm-256color", 600}, {"linux", 600}};
  for (const auto& [term, bytes] : most) {
    PtySession s(Options(term));
    ASSERT_TRUE(WaitForForm(s)) << term;
    ASSERT_TRUE(s.WaitForQuiet(50ms));
    EXPECT_LE(s.Output().size(), bytes) << term;
    RecordProperty(std::string("first_frame_bytes_") + term, static_cast<int>(s.Output().size()));
    s.Send("\x03q");
    ASSERT_TRUE(s.WaitForExit());
  }
}
}  // namespace

namespace {
// A serial console reports a window of 0x0, and its entry may name a size
// no screen has: that is no size at all, and the form is drawn for 80x25,
// its end painting no more rows than that.
TEST_F(EndToEnd, AnEntrysImpossibleSizeInAWindowOfNoSizeIsTakenAsNone) {
  TempDir terminfo;
  const std::string source = terminfo.File("entry.src");
  const std::string make = "{ infocmp -1 -x xterm-256color | grep -v '^[[:space:]]*lines#'; " +
                           std::string("printf '\\tlines#20000000,\\n'; } > ") + source +
                           " && tic -x -o " + terminfo.path() + " " + source + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  PtySession::Options options = Options();
  options.environment["TERMINFO"] = terminfo.path();
  options.shell_command = "stty rows 0 cols 0; exec " + std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x03");
  s.Pump(50ms);
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  EXPECT_LT(s.Output().size(), std::size_t{16} << 10) << "rows painted beyond any window";
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --");
}
}  // namespace
