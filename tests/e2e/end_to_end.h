#pragma once

// The real binary in an 80x25 pseudo-terminal read by libvterm, and runs of
// the form as data: keys in; screen, cursor, bells, file bytes and status out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/form_expectations.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

inline const std::string kRoadRecord = RecordBytes("C:\\DATA\\", "640x480", "EPSON");
inline const std::string kPrinterQuestion = "Does your printer use EPSON commands? Y or IBM N ?";
inline const std::string kConfirmation = "Are these correct? Y";

// Long enough for a second tone to ring after the first (a tone lasts 247 ms).
inline constexpr std::chrono::milliseconds kQuiet = 350ms;

// The form of a new installation is up, waiting in the directory field.
inline bool WaitForForm(PtySession& s) {
  return s.WaitForText(18, 10, kPrinterQuestion) && s.WaitForCursor(14, 22);
}

// A text the screen shows at a row and column.
struct Shown {
  int row;
  int column;
  std::string text;
};

struct At {
  int row;
  int column;
};

// One step of a run: what is done, then what the screen must come to show.
struct Step {
  std::string keys = {};
  std::vector<Shown> shows = {};
  std::optional<At> cursor = {};
  std::optional<int> bells = {};  // rung since the run began
  // Then the output must stay quiet for kQuiet, after which the screen,
  // cursor and bells are as they were and the program still runs.
  bool quiet = false;
  std::optional<std::string> file = {};  // CONFIG.KST's bytes by then
  // Done after the keys are sent, before the waiting (signals, a resize).
  std::function<void(PtySession&)> action = {};
  std::optional<std::pair<int, int>> resize = {};  // rows, columns, before the keys
  // Checked once the step holds, for what the fields above cannot say.
  std::function<void(const PtySession&)> check = {};
};

// A run of the form as data.
struct FormRun {
  std::string name = {};
  std::optional<std::string> record = {};  // CONFIG.KST before; none: missing
  std::vector<Step> steps = {};
  // How it ends: an exit status, or the signal that ended it; neither: the
  // run is left running.
  std::optional<int> status = {};
  std::optional<int> signal = {};
  std::optional<std::string> file = {};      // CONFIG.KST afterwards; "" when it stays empty
  std::optional<int> bells = {};             // in all, by the end
  std::vector<Shown> shows_at_end = {};      // what stays on the screen
  std::vector<std::string> never_sent = {};  // bytes that must never reach the terminal
  std::string term = "xterm-256color";
  std::map<std::string, std::string> environment = {};
  int rows = 25;
  int columns = 80;
  long file_size_limit = -1;
  std::string shell_command = {};            // run through /bin/sh -c instead
  std::chrono::milliseconds deadline = 10s;  // for each condition
};

inline void PrintTo(const FormRun& run, std::ostream* out) {
  *out << run.name;
}

// A test name from any text: what is no letter or digit becomes '_'.
inline std::string RunName(const testing::TestParamInfo<FormRun>& info) {
  return TestNameFrom(info.param.name);
}

// The cells a UTF-8 text covers: one a character.
inline int CellsOf(const std::string& text) {
  int cells = 0;
  for (const char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return cells;
}

inline std::string TextAt(const PtySession& s, const Shown& shown) {
  return s.Text(shown.row, shown.column, CellsOf(shown.text));
}

// What of a step does not hold now, or empty.
inline std::string StepMisses(const PtySession& s, const Step& step) {
  std::string misses;
  for (const Shown& shown : step.shows) {
    const std::string text = TextAt(s, shown);
    if (text != shown.text) {
      misses += "row " + std::to_string(shown.row) + " column " + std::to_string(shown.column) +
                " shows '" + text + "', not '" + shown.text + "'\n";
    }
  }
  if (step.cursor &&
      (s.CursorRow() != step.cursor->row || s.CursorColumn() != step.cursor->column)) {
    misses += "the cursor is at " + std::to_string(s.CursorRow()) + "," +
              std::to_string(s.CursorColumn()) + ", not " + std::to_string(step.cursor->row) + "," +
              std::to_string(step.cursor->column) + "\n";
  }
  if (step.bells && s.Bells() != *step.bells) {
    misses += std::to_string(s.Bells()) + " bells, not " + std::to_string(*step.bells) + "\n";
  }
  return misses;
}

// Each test gets a directory of its own to run the program in.
class EndToEnd : public testing::Test {
 protected:
  PtySession::Options Options(const std::string& term = "xterm-256color") {
    PtySession::Options options;
    options.binary = KESTROVA_BINARY;
    options.directory = dir.path();
    options.environment = {{"TERM", term}, {"LC_ALL", "C.UTF-8"}};
    return options;
  }
  // An interactive shell in the terminal, to start the program from as a
  // job (for Ctrl+Z, bg and fg).
  PtySession::Options ShellOptions() {
    PtySession::Options options = Options();
    options.shell_command = "exec bash --norc --noprofile -i";
    options.environment["PS1"] = "shell$ ";
    return options;
  }
  // Once the shell's prompt shows, the program is started from it.
  static bool StartFromTheShell(PtySession& s) {
    if (!s.WaitFor([&] { return s.Row(1).find("shell$") != std::string::npos; })) return false;
    s.Send(std::string(KESTROVA_BINARY) + "\r");
    return true;
  }
  std::string ConfigBytes() const { return ConfigBytesIn(dir); }
  static std::string ConfigBytesIn(const TempDir& d) { return ReadWholeFile(d.File("CONFIG.KST")); }

  // Enter in every field, then the program ends with status 0 and the
  // record holds exactly these bytes.
  void ConfirmAndExpectRecord(PtySession& s, const std::string& record) {
    s.Send("\r\r\r\r");
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(ConfigBytes(), record);
  }

  // Back in the form after a stop with "XY" typed: a "Z" and Enter in every
  // field store XYZ\ with the other defaults, and the shell around it ends.
  void FinishTheResumedFormFromTheShell(PtySession& s) {
    s.Send("z\r\r\r\r");
    ASSERT_TRUE(s.WaitFor(
        [&] { return FileExists(dir.File("CONFIG.KST")) && ConfigBytes().size() == 42; }));
    EXPECT_EQ(ConfigBytes(), "XYZ\\" + std::string(26, ' ') + "640x200EPSON");
    s.Send("exit\r");
    s.WaitForExit();
  }

  PtySession::Options OptionsFor(const FormRun& run) {
    PtySession::Options options = Options(run.term);
    for (const auto& [name, value] : run.environment) options.environment[name] = value;
    options.rows = run.rows;
    options.columns = run.columns;
    options.file_size_limit = run.file_size_limit;
    options.shell_command = run.shell_command;
    return options;
  }

  // Plays the steps in order; stops at the first that does not come to hold.
  static void PlaySteps(PtySession& s, const FormRun& run, const TempDir& here) {
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
      const Step& step = run.steps[i];
      const std::string where = run.name + ", step " + std::to_string(i + 1);
      if (step.resize) s.Resize(step.resize->first, step.resize->second);
      s.Send(step.keys);
      if (step.action) step.action(s);
      ASSERT_TRUE(s.WaitFor([&] { return StepMisses(s, step).empty(); }, run.deadline))
          << where << ":\n"
          << StepMisses(s, step) << s.Screen();
      if (step.check) step.check(s);
      if (step.quiet) ExpectNothingMore(s, step, where);
      if (step.file) {
        EXPECT_EQ(ConfigBytesIn(here), *step.file) << where;
      }
    }
  }

  static void ExpectNothingMore(PtySession& s, const Step& step, const std::string& where) {
    const std::string screen = s.Screen();
    const int bells = s.Bells();
    const std::pair cursor{s.CursorRow(), s.CursorColumn()};
    ASSERT_TRUE(s.WaitForQuiet(kQuiet)) << where << ": the output never went quiet";
    EXPECT_EQ(s.Screen(), screen) << where << ": the screen changed";
    EXPECT_EQ(s.Bells(), bells) << where << ": a bell more";
    EXPECT_EQ(std::pair(s.CursorRow(), s.CursorColumn()), cursor) << where << ": the cursor moved";
    EXPECT_EQ(StepMisses(s, step), "") << where;
    EXPECT_FALSE(s.WaitForExit(0ms)) << where << ": the program ended";
  }

  // Checks how a run ended: status or signal, the record, what stays.
  static void ExpectEnd(PtySession& s, const FormRun& run, const TempDir& here) {
    if (!run.status && !run.signal) return;
    const auto status = s.WaitForExit(run.deadline);
    ASSERT_TRUE(status) << run.name << ": the program did not end";
    if (run.signal) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == *run.signal) << run.name;
    } else {
      EXPECT_TRUE(WIFEXITED(*status)) << run.name;
      EXPECT_EQ(WEXITSTATUS(*status), *run.status)
          << run.name << "\n"
          << s.Screen() << s.Output().substr(s.Output().size() > 400 ? s.Output().size() - 400 : 0);
    }
    if (run.file) {
      EXPECT_EQ(ConfigBytesIn(here), *run.file) << run.name;
    }
    if (run.bells) {
      EXPECT_EQ(s.Bells(), *run.bells) << run.name;
    }
    for (const Shown& shown : run.shows_at_end) {
      EXPECT_EQ(TextAt(s, shown), shown.text) << run.name << ", row " << shown.row;
    }
    for (const std::string& bytes : run.never_sent) {
      EXPECT_EQ(s.Output().find(bytes), std::string::npos) << run.name << ": sent " << bytes;
    }
    EXPECT_TRUE(s.CursorVisible()) << run.name << ": the cursor is given back";
  }

  // The run, in a directory of its own.
  void Play(const FormRun& run) {
    TempDir here;
    if (run.record) WriteWholeFile(here.File("CONFIG.KST"), *run.record);
    PtySession::Options options = OptionsFor(run);
    options.directory = here.path();
    PtySession s(options);
    PlaySteps(s, run, here);
    if (HasFatalFailure()) return;
    ExpectEnd(s, run, here);
  }

  TempDir dir;
};

// Each key refused with one bell: the bells counted as they ring, and none
// more once the last has.
inline std::vector<Step> EachRefusedWithOneBell(const std::vector<std::string>& keys,
                                                int bells_before = 0) {
  std::vector<Step> steps = {};
  for (const std::string& key : keys) steps.push_back({.keys = key, .bells = ++bells_before});
  if (!steps.empty()) steps.back().quiet = true;
  return steps;
}

// The steps of a new installation's form coming up.
inline Step TheFormIsUp() {
  return {.shows = {{18, 10, kPrinterQuestion}}, .cursor = At{14, 22}};
}
