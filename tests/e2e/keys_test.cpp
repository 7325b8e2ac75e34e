// Keys as terminals send them: the application keypad, modified function and
// cursor keys, sequences nobody knows, Ctrl+S and Ctrl+Q, a signal inside a
// sequence.
#include <ostream>
#include <thread>

#include "tests/e2e/end_to_end.h"
#include "tests/support/form_expectations.h"

namespace {
// Sends each key and waits for the one bell it must cost.
void ExpectEachRefusedWithOneBell(PtySession& s, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const int before = s.Bells();
    s.Send(key);
    ASSERT_TRUE(s.WaitFor([&] { return s.Bells() == before + 1; })) << "no bell for a key";
  }
  s.Pump(300ms);  // a second bell for any of them would have rung by now
}

struct TerminalType {
  const char* term;
  bool keypad_in_terminfo;
};

void PrintTo(const TerminalType& type, std::ostream* out) {
  *out << type.term;
}

std::string TypeName(const testing::TestParamInfo<TerminalType>& info) {
  return TestNameFrom(info.param.term);
}

class Keys : public EndToEnd, public testing::WithParamInterface<TerminalType> {
 protected:
  const std::string term = GetParam().term;
  PtySession::Options TypeOptions() { return Options(term); }
};

// What the keypad sends in application mode (smkx), whether or not the
// entry names the keys.
const std::string kKeypadEnter = "\x1bOM";

TEST_P(Keys, TheKeypadsEnterActsAsEnterInEveryField) {
  EXPECT_EQ(!TerminfoKey(term, "kent").empty(), GetParam().keypad_in_terminfo);
  PtySession s(TypeOptions());
  ASSERT_TRUE(WaitForForm(s));
  s.Send(kKeypadEnter);
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 16 && s.CursorColumn() == 54; }));
  EXPECT_EQ(s.Text(14, 22, 4), "A:\\ ");
  s.Send(" " + kKeypadEnter);
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorRow() == 18 && s.CursorColumn() == 48; }));
  s.Send(kKeypadEnter);
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
  s.Send(kKeypadEnter);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), "A:\\" + std::string(27, ' ') + "640x350EPSON");
  EXPECT_EQ(s.Bells(), 0);
}

TEST_P(Keys, TheKeypadsDigitsAndSignsAreTheCharactersTheyShow) {
  PtySession s(TypeOptions());
  ASSERT_TRUE(WaitForForm(s));
  // 0, 5, 9, the full stop, plus, minus, times, divide: the directory
  // field takes none of them.
  ExpectEachRefusedWithOneBell(
      s, {"\x1bOp", "\x1bOu", "\x1bOy", "\x1bOn", "\x1bOk", "\x1bOm", "\x1bOj", "\x1bOo"});
  EXPECT_EQ(s.Bells(), 8);
  EXPECT_EQ(s.Text(14, 22, 6), "A:\\   ");
  EXPECT_EQ(s.CursorColumn(), 22);
}

TEST_P(Keys, ModifiedKeysAndUnknownSequencesAreRefusedWithOneBellEach) {
  PtySession s(TypeOptions());
  ASSERT_TRUE(WaitForForm(s));
  std::vector<std::string> keys = {
      "\x1b[1;2P",   // Shift+F1
      "\x1b[1;5P",   // Ctrl+F1
      "\x1b[1;3P",   // Alt+F1
      "\x1b[15;2~",  // Shift+F5
      "\x1b[1;2A",   // Shift+Up, which the PC reports as Up
      "\x1b[1;2B",   // Shift+Down
      "\x1b[5;7z",   // nobody's key
      "\x1b[200~",   // a bracketed paste's start
  };
  // The terminal's own strings for them, where its entry has them.
  for (const char* capability : {"kf13", "kf25", "kf49", "kri", "kind", "kUP"}) {
    if (std::string bytes = TerminfoKey(term, capability); !bytes.empty()) keys.push_back(bytes);
  }
  ExpectEachRefusedWithOneBell(s, keys);
  EXPECT_EQ(s.Bells(), static_cast<int>(keys.size()));
  EXPECT_EQ(s.Text(14, 22, 10), "A:\\       ") << "nothing of a sequence is typed";
  EXPECT_EQ(s.CursorColumn(), 22);
}

const TerminalType kTypes[] = {
    {"xterm-256color", true}, {"tmux-256color", false},        {"screen-256color", false},
    {"vt100", true},          {"rxvt-unicode-256color", true},
};
INSTANTIATE_TEST_SUITE_P(Terminals, Keys, testing::ValuesIn(kTypes), TypeName);

TEST_F(EndToEnd, FocusAndMouseReportsAreDroppedSilently) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x1b[I\x1b[O\x1b[<0;12;5M\x1b[<0;12;5m\x1b[M !!q");
  ASSERT_TRUE(s.WaitForText(14, 22, "Q:\\")) << "the key after them";
  s.Pump(300ms);
  EXPECT_EQ(s.Bells(), 0);
}

TEST_F(EndToEnd, CtrlSAndCtrlQAreRefusedAndTheDisplayGoesOn) {
  PtySession s(Options());
  ASSERT_TRUE(WaitForForm(s));
  ExpectEachRefusedWithOneBell(s, {"\x13", "\x11"});
  EXPECT_EQ(s.Bells(), 2);
  s.Send(
      "\x13"
      "b");
  ASSERT_TRUE(s.WaitForText(14, 22, "B:\\")) << "Ctrl+S stopped the output";
}

// A signal between the bytes of Delete must not make its Esc a key of its own.
TEST_F(EndToEnd, ASignalInsideAKeySequenceDoesNotSplitIt) {
  WriteWholeFile(dir.File("CONFIG.KST"), "C:\\KES\\" + std::string(23, ' ') + "640x200EPSON");
  PtySession::Options options = Options();
  options.environment["ESCDELAY"] = "400";  // room for the signals, on a busy machine too
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\"));
  s.Send("\x1b[3");
  for (int i = 0; i < 5; ++i) {
    kill(s.pid(), i % 2 == 0 ? SIGWINCH : SIGCONT);
    std::this_thread::sleep_for(10ms);
  }
  s.Send("~");
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' '))) << "Delete empties the field";
  s.Pump(300ms);
  EXPECT_EQ(s.Text(14, 22, 4), "    ");
  EXPECT_EQ(s.Bells(), 0);
}

// A lone Esc still acts once the delay has passed, signals or not.
TEST_F(EndToEnd, ALoneEscActsAfterTheDelayThroughSignals) {
  WriteWholeFile(dir.File("CONFIG.KST"), "C:\\KES\\" + std::string(23, ' ') + "640x200EPSON");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\"));
  s.Send("\x1b");
  kill(s.pid(), SIGWINCH);
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' ')));
  s.Send("x");
  ASSERT_TRUE(s.WaitForText(14, 22, "X "));
}
}  // namespace
