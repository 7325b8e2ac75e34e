// Ten terminal types in two locales, and the keys of three real emulators.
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

// The cells of a row from a column on that show anything but blanks, or
// not in the terminal's own colours; empty when there are none.
std::string OldOrColouredCells(const PtySession& s, int row, int from_column, int columns,
                               bool colours_too) {
  std::string found;
  for (int column = from_column; column <= columns; ++column) {
    const bool text = s.Text(row, column, 1) != " ";
    const bool coloured = colours_too && s.CellColours(row, column) != std::pair(-1, -1);
    if (text || coloured) found += " " + std::to_string(row) + "," + std::to_string(column);
  }
  return found;
}

// In a window larger than the form, filled with old text first: nothing old
// stays beside or below the form, and after the end the whole window is
// blank, in the terminal's own colours.
TEST_P(TerminalMatrix, TheFormStandsOnAWindowClearedInFullAndLeavesItBlank) {
  PtySession::Options options = CellOptions();
  options.rows = 40;
  options.columns = 120;
  options.shell_command =
      "i=0; while [ $i -lt 40 ]; do printf '\\n%0119d' $i; i=$((i+1)); done; "
      "exec " +
      std::string(KESTROVA_BINARY);
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s)) << s.Screen();
  ASSERT_TRUE(s.WaitForQuiet(50ms));
  for (const auto& [row, text] : NewInstallationRows()) {
    EXPECT_EQ(s.Text(row, 1, 80), text) << "row " << row;
  }
  std::string old;
  for (int row = 1; row <= 40; ++row)
    old += OldOrColouredCells(s, row, row <= 25 ? 81 : 1, 120, false);
  EXPECT_EQ(old, "") << "old text left at" << old << "\n" << s.Screen();
  s.Send("\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::string left;
  for (int row = 1; row <= 40; ++row) left += OldOrColouredCells(s, row, 1, 120, true);
  EXPECT_EQ(left, "") << "left after the end at" << left << "\n" << s.Screen();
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
    {"st-256color", "C.UTF-8"},
    {"st-256color", "C"},
    {"vt220", "C.UTF-8"},
    {"vt220", "C"},
    // Entries with padding in their strings.
    {"vt100", "C.UTF-8"},
    {"vt100", "C"},
    {"vt102", "C.UTF-8"},
    {"vt102", "C"},
};
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix, testing::ValuesIn(kMatrix), CellName);

// One key as a real emulator sends it, and what the directory field makes
// of it. Each row starts on "AB" with the cursor on the B; {name} in the
// keys stands for the terminal's own string of that terminfo capability,
// and a row whose capability the entry lacks is left out.
struct KeyRow {
  const char* what;
  const char* keys;
  const char* field;  // the field's first cells afterwards
  int cursor_column;
  int bells;
  const char* only_in_locale = nullptr;
};

const KeyRow kKeyRows[] = {
    {"Alt+F1 as urxvt sends it, Esc first", "\x1b{kf1}", "AB ", 23, 1},
    {"Alt+F1 by the entry's own string", "{kf49}", "AB ", 23, 1},
    {"Alt+Left as urxvt sends it", "\x1b{kcub1}", "AB ", 23, 1},
    {"Alt+Left with xterm's modifier", "\x1b[1;3D", "AB ", 23, 1},
    {"Alt+End as urxvt sends it", "\x1b{kend}", "AB ", 23, 1},
    {"Alt+Delete as urxvt sends it", "\x1b{kdch1}", "AB ", 23, 1},
    {"Meta+Right", "\x1b[1;9C", "AB ", 23, 1},
    {"Ctrl+Up without its first parameter", "\x1b[;5A", "AB ", 23, 1},
    {"Alt+~", "\x1b~", "AB ", 23, 1},
    {"Shift+C with modifyOtherKeys", "\x1b[27;2;67~", "AC ", 24, 0},
    {"Shift+C in the short form", "\x1b[67;2u", "AC ", 24, 0},
    {"Alt+c with modifyOtherKeys", "\x1b[27;3;99~", "AB ", 23, 1},
    {"the keypad's Left in application mode is its 4", "\x1bOt", "AB ", 23, 1},
    {"a mouse report", "\x1b[<0;12;5M", "AB ", 23, 0},
    {"OSC up to BEL", "\x1b]0;HELLO\x07", "AB ", 23, 0},
    {"OSC up to ST", "\x1b]2;HELLO\x1b\\", "AB ", 23, 0},
    {"DCS", "\x1bP1$r0m\x1b\\", "AB ", 23, 0},
    {"APC", "\x1b_HELLO\x1b\\", "AB ", 23, 0},
    {"PM", "\x1b^HELLO\x1b\\", "AB ", 23, 0},
    {"SOS", "\x1bXHELLO\x1b\\", "AB ", 23, 0},
    {"OSC and ST as 8-bit controls",
     "\x9d"
     "0;HELLO\x9c",
     "AB ", 23, 0, "C"},
    {"OSC and ST as C1 controls in UTF-8",
     "\xc2\x9d"
     "0;HELLO\xc2\x9c",
     "AB ", 23, 0, "C.UTF-8"},
};

class EmulatorKeys : public TerminalMatrix {
 protected:
  // The row's bytes, or nothing when the entry lacks a capability it names.
  std::optional<std::string> RowKeys(std::string_view keys) {
    std::string bytes;
    while (!keys.empty()) {
      const auto open = keys.find('{');
      bytes += keys.substr(0, open);
      if (open == std::string_view::npos) break;
      const auto close = keys.find('}', open);
      const std::string capability(keys.substr(open + 1, close - open - 1));
      const std::string key = Key(capability.c_str());
      if (key.empty()) return std::nullopt;
      bytes += key;
      keys.remove_prefix(close + 1);
    }
    return bytes;
  }
  // Empties the field, then types AB and goes back onto the B.
  static testing::AssertionResult StartOnAB(PtySession& s, const std::string& left) {
    s.Send("\x1b");
    if (!s.WaitFor([&] { return s.Text(14, 22, 3) == "   " && s.CursorColumn() == 22; })) {
      return testing::AssertionFailure() << "Esc did not empty the field";
    }
    s.Send("AB" + left);
    if (!s.WaitFor([&] { return s.Text(14, 22, 3) == "AB " && s.CursorColumn() == 23; })) {
      return testing::AssertionFailure() << "no AB with the cursor on the B";
    }
    return testing::AssertionSuccess();
  }
};

// Every row's keys, then a Z typed where the cursor stands: once the Z
// shows, the row's keys have all been read. The bells are counted exactly
// at the end, when the program has played out every tone and ended.
TEST_P(EmulatorKeys, EachKeyIsTheKeyPressed) {
  PtySession s(CellOptions());
  ASSERT_TRUE(WaitForForm(s));
  int bells = 0;
  for (const KeyRow& row : kKeyRows) {
    SCOPED_TRACE(row.what);
    if (row.only_in_locale != nullptr && GetParam().locale != std::string(row.only_in_locale)) {
      continue;
    }
    const std::optional<std::string> keys = RowKeys(row.keys);
    if (!keys) continue;  // a key this terminal does not have
    ASSERT_TRUE(StartOnAB(s, Key("kcub1")));
    s.Send(*keys);
    s.Send("Z");
    std::string field = row.field;
    field[static_cast<std::size_t>(row.cursor_column - 22)] = 'Z';
    EXPECT_TRUE(s.WaitFor([&] {
      return s.Text(14, 22, 3) == field && s.CursorColumn() == row.cursor_column + 1;
    })) << "the field shows \""
        << s.Text(14, 22, 8) << "\", the cursor at " << s.CursorColumn();
    bells += row.bells;
    EXPECT_TRUE(s.WaitFor([&] { return s.Bells() >= bells; })) << s.Bells() << " bells";
  }
  ASSERT_TRUE(StartOnAB(s, Key("kcub1")));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText(14, 22, "   "));
  s.Send("d:\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), "D:\\" + std::string(27, ' ') + "640x200EPSON");
  EXPECT_EQ(s.Bells(), bells) << "a key rang more bells than it should";
}

const MatrixCell kEmulators[] = {
    {"rxvt-unicode-256color", "C.UTF-8"}, {"rxvt-unicode-256color", "C"},
    {"xterm-256color", "C.UTF-8"},        {"xterm-256color", "C"},
    {"st-256color", "C.UTF-8"},           {"st-256color", "C"},
};
INSTANTIATE_TEST_SUITE_P(Emulators, EmulatorKeys, testing::ValuesIn(kEmulators), CellName);
}  // namespace
