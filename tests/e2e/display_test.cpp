// What reaches the terminal: code page 437 glyphs only, a notice in a small
// window and a redraw when it grows, a start-up report below the shell's lines.
#include "tests/e2e/end_to_end.h"

namespace {
// A record whose directory holds bytes that would be controls if sent as
// they stand: ESC sequences (CSI, OSC, DCS) and C1 codes.
const std::string kHostileDataPath = std::string("\x1b[31m\x1b]0;OWNED\x1b\\") +
                                     "\x9b"
                                     "2J" +
                                     "\x90q\x82\xb0" + "\x1bP1$r";

TEST_F(EndToEnd, CellBytesAreDrawnAsCodePage437GlyphsAndNeverAsControls) {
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
    const std::string& sent = s.Output();
    // C1 controls are single bytes to a terminal in the C locale and the
    // code points U+009B and U+0090 to one in UTF-8.
    const bool utf8 = std::string(locale) != "C";
    for (const std::string& sequence :
         {std::string("\x1b[31m"), std::string("\x1b]0;"), std::string("\x1bP"),
          std::string(utf8 ? "\xc2\x9b" : "\x9b"), std::string(utf8 ? "\xc2\x90" : "\x90")}) {
      EXPECT_EQ(sent.find(sequence), std::string::npos) << locale << ": a sequence of the file";
    }
    s.Send("\r\r\r\r");
    ASSERT_TRUE(s.WaitForExit());
  }
}

// Nobody saw the form the keys would answer: they are dropped, and the form
// waits for its first key once it can be seen.
TEST_F(EndToEnd, KeysTypedWhileTheWindowIsTooSmallAreDropped) {
  PtySession::Options options = Options();
  options.rows = 20;
  options.columns = 70;
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24."));
  s.Send("q\r\r\r\r");
  s.Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(s.Row(14).find("Data files"), std::string::npos);
  s.Resize(24, 80);
  ASSERT_TRUE(WaitForForm(s)) << "the stored values, the cursor on the first field";
  EXPECT_EQ(s.Text(14, 22, 4), "A:\\ ");
  EXPECT_EQ(ConfigBytes(), "") << "nothing was committed blind";
  s.Resize(30, 100);
  s.Pump(std::chrono::milliseconds(100));
  ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?"));
  s.Send("w");
  ASSERT_TRUE(s.WaitForText(14, 22, "W:\\"));
  s.Resize(24, 60);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24."));
  s.Send("xyz\r");
  s.Pump(std::chrono::milliseconds(200));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(14, 10, "Data files: W:\\ "));
  EXPECT_EQ(s.Row(3), std::string(80, '='));
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 23; }));
  s.Send("\r\r\r\r");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(ConfigBytes(), "W:\\" + std::string(27, ' ') + "640x200EPSON");
}

TEST_F(EndToEnd, CtrlBreakWhileTheWindowIsTooSmallEndsAtTheNextKeyPress) {
  PtySession::Options options = Options();
  options.rows = 20;
  options.columns = 70;
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make the window at least 80x24."));
  s.Send("\x03");
  s.Pump(std::chrono::milliseconds(100));
  EXPECT_FALSE(s.WaitForExit(std::chrono::milliseconds(50))) << "Ctrl+C alone does not end it";
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  EXPECT_EQ(ConfigBytes(), "");
}

TEST_F(EndToEnd, AReportFromStartUpGoesBelowTheShellsLinesAndClearsNothing) {
  ASSERT_EQ(mkdir(dir.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession::Options options = Options();
  options.shell_command =
      R"(printf 'line one\r\nline two\r\n'; )" + std::string(KESTROVA_BINARY) + "; echo status $?";
  PtySession s(options);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Text(1, 1, 8), "line one");
  EXPECT_EQ(s.Text(2, 1, 8), "line two");
  EXPECT_EQ(s.Row(3), std::string(80, ' ')) << "the line the program started on";
  EXPECT_EQ(s.Text(4, 1, 26), "Error 75  at pgm-ctr: 201 ");
  EXPECT_EQ(s.Text(5, 1, 62), "kestrova-install: CONFIG.KST: Is a directory (error 75 at 201)");
  EXPECT_EQ(s.Text(6, 1, 8), "status 1");
  EXPECT_TRUE(s.CursorVisible());
}
}  // namespace
