// What the program leaves in the terminal's scrollback, read from a real
// tmux: some terminals (tmux, VTE) keep what a whole-screen clear wipes as
// history, so a clear at the end would leave a copy of the form there.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/end_to_end.h"

namespace {
// Waits for a condition on what tmux says.
bool WaitFor(const std::function<bool()>& condition) {
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (condition()) return true;
  }
  return false;
}

// A tmux server of the test's own, one 80x25 pane, ended with the test.
class TmuxPane {
 public:
  TmuxPane(const std::string& term, const TempDir& dir)
      : socket_("kestrova-scrollback-" + std::to_string(getpid())) {
    // Then, as a shell would, a line of its own where the program left the
    // cursor; the pane is kept.
    const std::string program = "env TERM=" + term + " LANG=C.UTF-8 " +
                                std::string(KESTROVA_BINARY) + " -C " + ShellQuoted(dir.path()) +
                                "; echo ended $?; exec sleep 600";
    started_ = Tmux("-f /dev/null new-session -d -x 80 -y 25 " + ShellQuoted(program)).has_value();
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  std::optional<std::string> Tmux(const std::string& arguments) const {
    const std::string command = "tmux -L " + socket_ + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
  }
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display-message -p " + ShellQuoted(format)).value_or("");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  std::string socket_;
  bool started_ = false;
};

class Scrollback : public testing::TestWithParam<const char*> {};

// A run committed on a terminal whose clear fills with the background
// (bce) leaves no copy of the form in the history above the prompt.
TEST_P(Scrollback, TheEndLeavesNoCopyOfTheFormInTheHistory) {
  TempDir dir;
  TmuxPane pane(GetParam(), dir);
  ASSERT_TRUE(pane.started()) << "tmux";
  ASSERT_TRUE(WaitFor([&] {
    return pane.Tmux("capture-pane -p").value_or("").find(kPrinterQuestion) != std::string::npos;
  })) << "the form";
  ASSERT_EQ(pane.Format("#{history_size}"), "0") << "nothing in the history at the start";
  for (const char* key : {"Enter", "Enter", "Enter"})
    ASSERT_TRUE(pane.Tmux("send-keys " + std::string(key)));
  ASSERT_TRUE(WaitFor([&] {
    return pane.Tmux("capture-pane -p").value_or("").find(kConfirmation) != std::string::npos;
  })) << "the confirmation";
  ASSERT_TRUE(pane.Tmux("send-keys Enter"));
  ASSERT_TRUE(WaitFor([&] {
    return pane.Tmux("capture-pane -p").value_or("").find("ended 0") != std::string::npos;
  })) << pane.Tmux("capture-pane -p").value_or("");
  EXPECT_EQ(pane.Format("#{history_size}"), "0") << pane.Tmux("capture-pane -p -S -").value_or("");
  const std::string shown = pane.Tmux("capture-pane -p").value_or("");
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "ended 0")
      << "the next line at the top, the rest blank";
  EXPECT_EQ(shown.find_first_not_of(" \n", shown.find('\n')), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Terminals, Scrollback,
                         testing::Values("xterm-256color", "linux", "rxvt-unicode-256color",
                                         "tmux-256color"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });
}  // namespace
