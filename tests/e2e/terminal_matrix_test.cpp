// Seven terminal types in two locales.
#include "tests/e2e/end_to_end.h"

namespace {
struct MatrixCell {
  const char* term;
  const char* locale;
};

void PrintTo(const MatrixCell& cell, std::ostream* out) {
  *out << cell.term << " in " << cell.locale;
}

std::string CellName(const testing::TestParamInfo<MatrixCell>& info) {
  return TestNameFrom(std::string(info.param.term) + "_" + info.param.locale);
}

// The form, the directory field's keys and the record written, in each
// terminal type and locale, with keys as that terminal's terminfo sends them.
class TerminalMatrix : public EndToEnd, public testing::WithParamInterface<MatrixCell> {
 protected:
  const std::string term = GetParam().term;
  PtySession::Options CellOptions() {
    PtySession::Options options = Options(term);
    options.environment["LC_ALL"] = GetParam().locale;
    return options;
  }
  std::string Key(const char* capability) { return TerminfoKey(term, capability); }
  // Presses a key the terminal may not have; false when it has none.
  bool Press(PtySession& s, const char* capability) {
    const std::string bytes = Key(capability);
    if (!bytes.empty()) s.Send(bytes);
    return !bytes.empty();
  }
};

TEST_P(TerminalMatrix, TheFormStandsAtItsRowsAndColumns) {
  PtySession s(CellOptions());
  ASSERT_TRUE(WaitForForm(s)) << s.Row(18);
  for (const auto& [row, text] : NewInstallationRows()) {
    EXPECT_EQ(s.Row(row), text) << "row " << row;
  }
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Output().find("$<"), std::string::npos) << "terminfo padding written as text";
}

TEST_P(TerminalMatrix, ARefusedKeyRingsExactlyOneBellAndChangesNothing) {
  PtySession s(CellOptions());
  ASSERT_TRUE(WaitForForm(s));
  int bells = 0;
  for (const std::string& key : {std::string("7"),
                                 std::string("\x1b"
                                             "a"),
                                 Key("khome"), Key("kf1")}) {
    if (key.empty()) continue;  // the terminal has no such key
    s.Send(key);
    ++bells;
    ASSERT_TRUE(s.WaitFor([&] { return s.Bells() == bells; })) << bells;
  }
  s.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(s.Bells(), bells);
  EXPECT_EQ(s.Text(14, 22, 4), "A:\\ ");
  EXPECT_EQ(s.CursorColumn(), 22);
}

TEST_P(TerminalMatrix, TheDirectoryKeysEditTheFieldAndTheRecordIsExact) {
  const std::string stored = "C:\\KES\\" + std::string(23, ' ') + "640x200EPSON";
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession s(CellOptions());
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\"));
  if (!Press(s, "kend")) {
    for (int i = 0; i < 9; ++i) s.Send(Key("kcuf1"));  // Right stops after the text
  }
  ASSERT_TRUE(s.WaitFor([&] { return s.CursorColumn() == 29; }));
  s.Send("ab");
  s.Send(Key("kbs"));
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\A "));
  s.Send(Key("kcub1") + Key("kcub1") + "x");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KESXA"));
  s.Send(Key("kcuf1") + Key("kcuf1") + Key("kcuf1") + "q");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KESXAQ"));
  if (!Press(s, "kdch1")) s.Send("\x1b");  // a vt100 has no Delete; Esc empties too
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' ')));
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText(14, 22, "C:\\KES\\ ")) << "a blank entry shows the stored one";
  EXPECT_EQ(s.CursorRow(), 14);
  s.Send("\x1b");  // a lone Esc empties the text field
  ASSERT_TRUE(s.WaitForText(14, 22, std::string(30, ' ')));
  s.Send("d:\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), "D:\\" + std::string(27, ' ') + "640x200EPSON");
  EXPECT_EQ(s.Bells(), 0);
}

const MatrixCell kMatrix[] = {
    {"xterm-256color", "C.UTF-8"},
    {"xterm-256color", "C"},
    {"xterm", "C.UTF-8"},
    {"xterm", "C"},
    {"screen-256color", "C.UTF-8"},
    {"screen-256color", "C"},
    {"tmux-256color", "C.UTF-8"},
    {"tmux-256color", "C"},
    {"linux", "C.UTF-8"},
    {"linux", "C"},
    {"rxvt-unicode-256color", "C.UTF-8"},
    {"rxvt-unicode-256color", "C"},
    {"vt220", "C.UTF-8"},
    {"vt220", "C"},
    // Entries with padding in their strings.
    {"vt100", "C.UTF-8"},
    {"vt100", "C"},
    {"vt102", "C.UTF-8"},
    {"vt102", "C"},
};
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix, testing::ValuesIn(kMatrix), CellName);
}  // namespace
