// The road of one run, Ctrl+C, SIGTERM, the command line, and valgrind.
#include "tests/e2e/end_to_end.h"

namespace {
TEST_F(EndToEnd, TheRoadOfOneRun) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s)) << s.Row(18);
  for (const auto& [row, text] : NewInstallationRows()) {
    EXPECT_EQ(s.Row(row), text) << "row " << row;
  }
  EXPECT_TRUE(s.CursorVisible());
  for (auto [row, column] : {std::pair{2, 20}, {1, 1}, {25, 80}, {14, 22}}) {
    EXPECT_EQ(s.CellColours(row, column), std::pair(7, 0))
        << "light grey on black at " << row << "," << column;
  }

  s.Send("c:\\data");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\DATA")) << s.Row(14);
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 16 && s.CursorColumn() == 54; }));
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

// Entries whose strings carry padding: nothing of it may reach the screen.
TEST_F(EndToEnd, TheRoadOfOneRunOnPaddedTerminals) {
  for (const char* term : {"vt100", "vt102"}) {
    TempDir here;
    PtySession::Options options = Options(term);
    options.directory = here.path();
    PtySession s(options);
    ASSERT_TRUE(WaitForForm(s)) << term << ": " << s.Row(18);
    EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --") << term;
    EXPECT_EQ(s.Text(14, 10, 16), "Data files: A:\\ ") << term;
    s.Send("c:\\data");
    ASSERT_TRUE(s.WaitForText(14, 22, "C:\\DATA")) << term << ": " << s.Row(14);
    s.Send("\r  \r");
    ASSERT_TRUE(s.WaitForText(16, 54, "640x480")) << term;
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y")) << term;
    s.Send("\r");
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(ConfigBytesIn(here), kRoadRecord) << term;
    EXPECT_EQ(s.Output().find("$<"), std::string::npos) << term << ": padding written as text";
    EXPECT_EQ(s.Bells(), 0);
  }
}

TEST_F(EndToEnd, CtrlCThenAKeyEndsWithoutWritingAndKeepsTheForm) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x03");
  s.Pump(100ms);
  EXPECT_FALSE(s.WaitForExit(50ms)) << "Ctrl+C alone does not end it";
  s.Send("q");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 130) << "as shells report an interrupt";
  EXPECT_TRUE(FileExists(dir.File("CONFIG.KST")));
  EXPECT_EQ(ConfigBytes(), "");
  EXPECT_EQ(s.Text(14, 10, 15), "Data files: A:\\") << "the key was lost, the form stays";
  EXPECT_TRUE(s.CursorVisible());
}

TEST_F(EndToEnd, SigtermEndsAtOnceWithoutWriting) {
  const std::string stored = "C:\\OLD\\" + std::string(23, ' ') + "720x348IBM  ";
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\OLD\\"));
  s.Send("xyz");
  ASSERT_TRUE(s.WaitForText(14, 22, "XYZ"));
  kill(s.pid(), SIGTERM);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(ConfigBytes(), stored);
  EXPECT_TRUE(s.CursorVisible());
}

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
  const Case cases[] = {
      {"--help </dev/null", 0, "Usage: kestrova-install"},
      {"--version </dev/null", 0, "kestrova-install 1."},
      {"--bogus </dev/null", 2,
       "kestrova-install: unrecognized option '--bogus'\n"
       "Try 'kestrova-install --help' for more information.\n"},
      {"a b </dev/null", 2, "kestrova-install: unexpected argument 'a'\n"},
      {"</dev/null", 1, "needs a terminal"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunPlain("cd " + dir.path() + " && " + KESTROVA_BINARY + " " + c.arguments, &output),
              c.status)
        << c.arguments;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_FALSE(FileExists(dir.File("CONFIG.KST"))) << "no file is touched";
  }
}

TEST_F(EndToEnd, TheRoadOfOneRunUnderValgrindHasNoMemoryError) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "valgrind cannot run a sanitized binary";
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  PtySession::Options options = Options();
  options.shell_command =
      "exec valgrind -q --error-exitcode=99 --leak-check=full "
      "--errors-for-leak-kinds=definite --suppressions=" +
      std::string(KESTROVA_VALGRIND_SUPPRESSIONS) + " " + std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(
      s.WaitForText(18, 10, "Does your printer use EPSON commands?", std::chrono::seconds(60)));
  s.Send("c:\\data");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\DATA", std::chrono::seconds(30)));
  s.Send("\r  \r\r");
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y", std::chrono::seconds(30)));
  s.Send("\r");
  const auto status = s.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << s.Output().substr(s.Output().size() - 400);
  EXPECT_EQ(ConfigBytes(), kRoadRecord);
}
}  // namespace
