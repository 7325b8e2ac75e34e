// What the program leaves in the terminal's scrollback, read from a real
// tmux: some terminals (tmux, VTE) keep what a whole-screen clear wipes as
// history, so a clear at the end would leave a copy of the form there.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/end_to_end.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace {

// A tmux server of the test's own, one 80x25 pane, ended with the test.
class TmuxPane {
 public:
  // `environment`: more variables for the program, as env takes them.
  TmuxPane(const std::string& term, const TempDir& dir, const std::string& environment = "")
      : socket_("kestrova-scrollback-" + std::to_string(getpid()) + "-" +
                std::to_string(++panes_made_)) {
    // Then, as a shell would, a line of its own where the program left the
    // cursor; the pane is kept.
    const std::string program = "env TERM=" + term + " LANG=C.UTF-8 " + environment + " " +
                                std::string(KESTROVA_BINARY) + " -C " + ShellQuoted(dir.path()) +
                                "; echo ended $?; exec sleep 600";
    started_ =
        Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", program}).has_value();
  }
  ~TmuxPane() { Tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  // Started, and the form is up in it.
  bool ShowsTheForm() const {
    return started_ &&
           WaitUntil([&] { return Capture().find(kPrinterQuestion) != std::string::npos; }, 10s);
  }
  // What tmux printed, or nothing when it failed.
  std::optional<std::string> Tmux(std::vector<std::string> arguments) const {
    ChildOptions options;
    options.arguments = {"-L", socket_};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const ChildResult result = RunChild(tmux_, options);
    if (result.exit_status != 0) return std::nullopt;
    return result.out;
  }
  std::string Capture(const char* from = nullptr) const {
    std::vector<std::string> arguments = {"capture-pane", "-p"};
    if (from != nullptr) arguments.insert(arguments.end(), {"-S", from});
    return Tmux(arguments).value_or("");
  }
  std::string Format(const std::string& format) const {
    std::string out = Tmux({"display-message", "-p", format}).value_or("");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  static inline int panes_made_ = 0;  // each pane a server of its own
  std::string tmux_ = FindProgram("tmux");
  std::string socket_;
  bool started_ = false;
};

class Scrollback : public testing::TestWithParam<const char*> {};

// A run committed on a terminal whose clear fills with the background
// (bce) leaves no copy of the form in the history above the prompt.
TEST_P(Scrollback, TheEndLeavesNoCopyOfTheFormInTheHistory) {
  TempDir dir;
  TmuxPane pane(GetParam(), dir);
  ASSERT_TRUE(pane.ShowsTheForm()) << pane.Capture();
  ASSERT_EQ(pane.Format("#{history_size}"), "0") << "nothing in the history at the start";
  for (const char* key : {"Enter", "Enter", "Enter"}) ASSERT_TRUE(pane.Tmux({"send-keys", key}));
  ASSERT_TRUE(
      WaitUntil([&] { return pane.Capture().find(kConfirmation) != std::string::npos; }, 10s))
      << "the confirmation";
  ASSERT_TRUE(pane.Tmux({"send-keys", "Enter"}));
  ASSERT_TRUE(WaitUntil([&] { return pane.Capture().find("ended 0") != std::string::npos; }, 10s))
      << pane.Capture();
  EXPECT_EQ(pane.Format("#{history_size}"), "0") << pane.Capture("-");
  const std::string shown = pane.Capture();
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "ended 0")
      << "the next line at the top, the rest blank";
  EXPECT_EQ(shown.find_first_not_of(" \n", shown.find('\n')), std::string::npos) << shown;
  // With its attributes: no cell keeps a colour of the form's.
  const std::string attributes = pane.Tmux({"capture-pane", "-e", "-p"}).value_or("?");
  EXPECT_EQ(attributes.find('\x1b'), std::string::npos) << attributes;
}

// Ended by Ctrl+C, the form stays on the screen, in the terminal's own
// colours.
TEST_P(Scrollback, CtrlCLeavesTheFormInTheTerminalsOwnColours) {
  TempDir dir;
  TmuxPane pane(GetParam(), dir);
  ASSERT_TRUE(pane.ShowsTheForm()) << pane.Capture();
  ASSERT_TRUE(pane.Tmux({"send-keys", "C-c"}));
  ASSERT_TRUE(pane.Tmux({"send-keys", "x"}));
  ASSERT_TRUE(WaitUntil([&] { return pane.Capture().find("ended 130") != std::string::npos; }, 10s))
      << pane.Capture();
  const std::string attributes = pane.Tmux({"capture-pane", "-e", "-p"}).value_or("?");
  EXPECT_NE(attributes.find(kPrinterQuestion), std::string::npos) << attributes;
  EXPECT_EQ(attributes.find('\x1b'), std::string::npos) << attributes;
}

// tmux erases characters in the colours set, though its entries have no
// bce: with ech in the entry the form's rows are erased in its colours, and
// a real tmux, seen through an emulator, shows every cell as drawing every
// blank shows it.
class TmuxErase : public EndToEnd {
 protected:
  // The pane's cells as the emulator around tmux shows them: the text, and
  // where a cell is not on the form's black.
  struct Seen {
    std::string text;
    std::string off_black;
    bool operator==(const Seen&) const = default;
  };
  Seen PaneSeen(const std::string& environment) {
    PtySession::Options options = Options();
    options.rows = 26;  // the pane's 25 and tmux's status line
    const std::string socket =
        "kestrova-erase-" + std::to_string(getpid()) + "-" + std::to_string(++sessions_);
    options.shell_command = "exec tmux -L " + socket + " -f /dev/null new-session " +
                            ShellQuoted("env TERM=tmux-256color " + environment + " " +
                                        std::string(KESTROVA_BINARY) + "; sleep 600");
    PtySession s(options);
    Seen seen;
    if (!WaitForForm(s) || !s.WaitForQuiet(100ms)) return {"no form:\n" + s.Screen(), ""};
    for (int row = 1; row <= 24; ++row) {
      seen.text += s.Row(row) + "\n";
      for (int column = 1; column <= 80; ++column) {
        if (s.CellColours(row, column).second != 0) {
          seen.off_black += " " + std::to_string(row) + "," + std::to_string(column);
        }
      }
    }
    // The server may have gone with its pane already.
    if (std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str()) != 0) {
    }
    return seen;
  }
  int sessions_ = 0;
};

TEST_F(TmuxErase, ErasingTheRowsShowsWhatDrawingEveryBlankShows) {
  if (FindProgram("tmux").empty()) GTEST_SKIP() << "no tmux";
  TempDir terminfo;
  const std::string source = terminfo.File("entry.src");
  const std::string make = "{ infocmp -1 -x tmux-256color | grep -v '^[[:space:]]*ech='; " +
                           std::string(R"(printf '\tech=\E[%%p1%%dX,\n'; } > )") + source +
                           " && tic -x -o " + terminfo.path() + " " + source + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "infocmp or tic cannot make the entry";
  const Seen drawn = PaneSeen("");
  EXPECT_EQ(drawn.off_black, "") << "drawing every blank:\n" << drawn.text;
  const Seen erased = PaneSeen("TERMINFO=" + terminfo.path());
  EXPECT_EQ(erased.text, drawn.text);
  EXPECT_EQ(erased.off_black, drawn.off_black);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Scrollback,
                         testing::Values("xterm-256color", "linux", "rxvt-unicode-256color",
                                         "tmux-256color"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return TestNameFrom(info.param);
                         });
}  // namespace
