// The road of one run, Ctrl+C, SIGTERM, the command line, and valgrind;
// each run of the form a row: keys in; screen, bells, file and status out.
#include "tests/e2e/end_to_end.h"

namespace {
// The form of a new installation, all of it, light grey on black.
Step TheNewInstallationsForm() {
  Step step = TheFormIsUp();
  for (const auto& [row, text] : NewInstallationRows()) step.shows.push_back({row, 1, text});
  step.check = [](const PtySession& s) {
    for (auto [row, column] : {std::pair{2, 20}, {1, 1}, {25, 80}, {14, 22}}) {
      EXPECT_EQ(s.CellColours(row, column), std::pair(7, 0))
          << "light grey on black at " << row << "," << column;
    }
    EXPECT_TRUE(s.CursorVisible());
  };
  return step;
}

// The road of one run, typed as the user of a new installation types it.
std::vector<Step> TheRoad(Step form_is_up) {
  return {std::move(form_is_up),
          {.keys = "c:\\data", .shows = {{14, 22, "C:\\DATA"}}},
          {.keys = "\r", .cursor = At{16, 54}},
          {.keys = " ", .shows = {{16, 54, "640x350"}}},
          {.keys = " ", .shows = {{16, 54, "640x480"}}},
          {.keys = "\r", .cursor = At{18, 48}},
          {.keys = "\r", .shows = {{20, 10, kConfirmation}}},
          {.keys = "\r"}};
}

// Entries whose strings carry padding: nothing of it may reach the screen.
FormRun OnAPaddedTerminal(const std::string& term) {
  Step form_is_up = TheFormIsUp();
  form_is_up.shows.push_back({2, 20, "--  KESTROVA CONFIGURATION INSTALLER  --"});
  form_is_up.shows.push_back({14, 10, "Data files: A:\\ "});
  return {.name = "the road of one run on " + term,
          .steps = TheRoad(form_is_up),
          .status = 0,
          .file = kRoadRecord,
          .bells = 0,
          .never_sent = {"$<"},
          .term = term};
}

const FormRun kRoadRuns[] = {
    {.name = "the road of one run",
     .steps = TheRoad(TheNewInstallationsForm()),
     .status = 0,
     .file = kRoadRecord,
     .bells = 0,
     .shows_at_end = {{2, 1, std::string(80, ' ')}}},  // the screen is cleared at the end
    // tmux sends the keypad's Enter as a line feed in numeric mode.
    {.name = "Ctrl+J is Enter in every field",
     .steps = {TheFormIsUp(),
               {.keys = "c:\\data\n", .cursor = At{16, 54}},
               {.keys = " \n", .cursor = At{18, 48}},
               {.keys = "\n", .shows = {{20, 10, kConfirmation}}},
               {.keys = "\n"}},
     .status = 0,
     .file = RecordBytes("C:\\DATA\\", "640x350", "EPSON"),
     .bells = 0},
    OnAPaddedTerminal("vt100"),
    OnAPaddedTerminal("vt102"),
    {.name = "Ctrl+C then a key ends without writing and keeps the form",
     .steps = {TheFormIsUp(),
               {.keys = "\x03", .quiet = true},  // Ctrl+C alone does not end it
               {.keys = "q"}},
     .status = 130,  // as shells report an interrupt
     .file = "",     // made at the start, never written
     // The key was lost, the form stays.
     .shows_at_end = {{14, 10, "Data files: A:\\"}}},
    {.name = "SIGTERM ends at once without writing",
     .record = RecordBytes("C:\\OLD\\", "720x348", "IBM"),
     .steps = {{.shows = {{14, 22, "C:\\OLD\\"}}},
               {.keys = "xyz", .shows = {{14, 22, "XYZ"}}},
               {.action = [](PtySession& s) { kill(s.pid(), SIGTERM); }}},
     .signal = SIGTERM,
     .file = RecordBytes("C:\\OLD\\", "720x348", "IBM")},
};

class RoadRuns : public EndToEnd, public testing::WithParamInterface<FormRun> {};

TEST_P(RoadRuns, ScreenRecordAndStatusAreAsListed) {
  Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RoadRuns, testing::ValuesIn(kRoadRuns), RunName);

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
    bool opens_record = false;  // the dialogue line by line opens it as the form does
  };
  const Case cases[] = {
      {"--help </dev/null", 0, "Usage: kestrova-install"},
      {"--version </dev/null", 0, "kestrova-install 1."},
      {"--bogus </dev/null", 2,
       "kestrova-install: unrecognized option '--bogus'\n"
       "Try 'kestrova-install --help' for more information.\n"},
      {"a b </dev/null", 2, "kestrova-install: unexpected argument 'a'\n"},
      {"</dev/null", 1, "kestrova-install: end of input; nothing was written\n", true},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunPlain("cd " + dir.path() + " && " + KESTROVA_BINARY + " " + c.arguments, &output),
              c.status)
        << c.arguments;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    if (c.opens_record) {
      EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), "") << "nothing written";
      std::remove(dir.File("CONFIG.KST").c_str());
    } else {
      EXPECT_FALSE(FileExists(dir.File("CONFIG.KST"))) << "no file is touched";
    }
  }
}

TEST_F(EndToEnd, TheRoadOfOneRunUnderValgrindHasNoMemoryError) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "valgrind cannot run a sanitized binary";
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  Play({.name = "the road of one run under valgrind",
        .steps = {{.shows = {{18, 10, "Does your printer use EPSON commands?"}}},
                  {.keys = "c:\\data", .shows = {{14, 22, "C:\\DATA"}}},
                  {.keys = "\r  \r\r", .shows = {{20, 10, kConfirmation}}},
                  {.keys = "\r"}},
        .status = 0,  // valgrind's own status for an error is 99
        .file = kRoadRecord,
        .shell_command = "exec valgrind -q --error-exitcode=99 --leak-check=full "
                         "--errors-for-leak-kinds=definite --suppressions=" +
                         std::string(KESTROVA_VALGRIND_SUPPRESSIONS) + " " +
                         std::string(KESTROVA_BINARY),
        .deadline = 60s});
}
}  // namespace
