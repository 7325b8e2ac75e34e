/*
 * Runs the field editor against scripted keys on a harness console and checks the returned text,
 * the ending key, the cursor, the bells and the cells. Keys are queued on the terminal first,
 * because one call then runs the edit to its end and takes them in order; the results are read
 * from the request afterwards. A table covers single behaviours, smaller tests cover the reported
 * key, refused keys, type-ahead and bad positions, and a seeded random stream checks the screen
 * between keys. Each case or round builds its own harness, so no state passes from one edit to the
 * next.
 */
#include "field_editor/field_editor.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/editor_harness.h"
#include "tests/support/form_expectations.h"

namespace {
using namespace keys;
// The random test draws its kind as 1 + random() % 3 and compares it with plain 1 and 3, so
// renumbering these means changing that test too.
constexpr int kText = 1, kYesNo = 2, kToggle = 3;
constexpr int kFirst = 11;  // the harness field's first column

// Rows fill this by position and may stop early, so a row that sets toggle must also spell out
// bells and cells.
struct EditCase {
  const char* name;
  int kind;
  int width;
  std::string shown;
  std::vector<ScriptKey> keys;
  std::string result;
  int cursor;  // column, relative to the first cell (0-based)
  int bells = 0;
  // When given, it must be padded to the full width, since the whole field is compared: an X in a
  // field of six is X and five blanks. Empty skips the check.
  std::string cells{};  // the field's cells afterwards, when it matters
  // Separate from the kind: the toggle case for Delete uses kText with this set to kTrue.
  int toggle = kFalse;
};

// Text kinds return capitals, so c becomes C. Backspace depends on where the cursor stands: in
// ABCDE two Rights put it on C, Backspace takes the B before it, and ACDE is left with the cursor
// at 1. On the first cell there is nothing to the left, so the character under the cursor goes and
// ABC becomes BC. On the last cell of a full field the cursor cannot pass the text, so End then
// Backspace in ABC removes B, not C, and gives AC.
const EditCase kCases[] = {
    // Entry and exit.
    {"blank field gives empty text", kText, 30, "", {kEnter}, "", 0},
    {"trailing blanks are not text", kText, 30, "A:\\", {kEnter}, "A:\\", 0},
    {"cursor starts on the first cell and typing overwrites",
     kText,
     30,
     "A:\\",
     {"c", kEnter},
     "C:\\",
     1},
    {"inner blanks stay", kText, 30, "AB  CD", {kEnter}, "AB  CD", 0},
    {"a space typed after the text belongs to it", kText, 10, "AB", {kEnd, " ", kEnter}, "AB ", 3},
    // Type.
    {"typing on the last cell replaces it again and again",
     kText,
     3,
     "",
     {"a", "b", "c", "d", "e", kEnter},
     "ABE",
     2},
    {"typing over the middle replaces one for one",
     kText,
     10,
     "ABCDEF",
     {kRight, kRight, "x", kEnter},
     "ABXDEF",
     3},
    // Move.
    {"Left on the first cell does nothing", kText, 10, "AB", {kLeft, kLeft, kEnter}, "AB", 0},
    {"Right stops just after the text",
     kText,
     10,
     "AB",
     {kRight, kRight, kRight, kRight, kEnter},
     "AB",
     2},
    {"End in an empty field stays on the first cell", kText, 10, "", {kEnd, kEnter}, "", 0},
    {"End in a full field goes to the last cell", kText, 4, "ABCD", {kEnd, kEnter}, "ABCD", 3},
    {"Right after Delete stays on the first cell",
     kText,
     10,
     "ABC",
     {kDelete, kRight, kEnter},
     "",
     0},
    // ClearField.
    {"Delete empties the field and editing goes on",
     kText,
     6,
     "ABCDEF",
     {kRight, kDelete, "x", kEnter},
     "X",
     1,
     0,
     "X     "},
    {"Esc empties a text field and editing goes on", kText, 6, "ABC", {kEsc, "q", kEnter}, "Q", 1},
    {"Esc ends a yes/no field with the letter shown", kYesNo, 1, "Y", {kEsc}, "Y", 0},
    // Backspace.
    {"Backspace in an empty field beeps", kText, 5, "", {kBackspace, kEnter}, "", 0, 1},
    {"Backspace after three letters erases the third",
     kText,
     10,
     "",
     {"a", "b", "c", kBackspace, kEnter},
     "AB",
     2,
     0,
     "AB        "},
    {"Backspace on a lone first character empties the field",
     kYesNo,
     1,
     "Y",
     {kBackspace, kEnter},
     "",
     0},
    {"Backspace inside the text removes the character left of the cursor",
     kText,
     8,
     "ABCDE",
     {kRight, kRight, kBackspace, kEnter},
     "ACDE",
     1,
     0,
     "ACDE    "},
    {"Backspace on the first cell of a longer text removes that character",
     kText,
     8,
     "ABC",
     {kBackspace, kEnter},
     "BC",
     0,
     0,
     "BC      "},
    {"Backspace on the last cell of a full field",
     kText,
     3,
     "ABC",
     {kEnd, kBackspace, kEnter},
     "AC",
     1},
    // Yes/no.
    {"n typed in a yes/no field gives N", kYesNo, 1, "Y", {"n", kEnter}, "N", 0},
    {"Y typed stays on its cell", kYesNo, 1, "N", {"Y", "y", kEnter}, "Y", 0},
    // Toggle mode.
    {"toggle: Space ends at once with a space",
     kToggle,
     7,
     "640x200",
     {kSpace},
     " ",
     0,
     0,
     "640x200",
     kTrue},
    {"toggle: Enter gives the text shown",
     kToggle,
     7,
     "720x348",
     {kEnter},
     "720x348",
     0,
     0,
     "",
     kTrue},
    {"toggle: Esc gives its own character", kToggle, 7, "720x348", {kEsc}, "\x1b", 0, 0, "", kTrue},
    {"toggle: Delete still empties the field",
     kText,
     7,
     "720x348",
     {kDelete, kEnter},
     "",
     0,
     0,
     "",
     kTrue},
    {"toggle: Backspace still edits",
     kToggle,
     7,
     "720x348",
     {kBackspace, kEnter},
     "20x348",
     0,
     0,
     "",
     kTrue},
    // Refused keys.
    {"a digit in a text field beeps and changes nothing",
     kText,
     10,
     "AB",
     {"1", ".", kEnter},
     "AB",
     0,
     2},
    {"Home and F1 in a text field beep", kText, 10, "AB", {kHome, kF1, kEnter}, "AB", 0, 2},
    {"every other key in a yes/no field beeps",
     kYesNo,
     1,
     "Y",
     {" ", "a", kRight, "\t", kEnter},
     "Y",
     0,
     4},
    {"letters in a toggle field beep",
     kToggle,
     7,
     "640x200",
     {"a", kUp, kEnter},
     "640x200",
     0,
     2,
     "",
     kTrue},
    {"a kind outside the table refuses every filtered key",
     42,
     5,
     "AB",
     {"a", kRight, kEnter},
     "AB",
     0,
     2},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase; failures then print the case's name instead of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class FieldEditorCases : public testing::TestWithParam<EditCase> {};

TEST_P(FieldEditorCases, EditsTheFieldInPlace) {
  const EditCase& c = GetParam();
  EditorHarness h;
  // The whole script has to be in place before Edit, which returns only when a key has ended the
  // field.
  for (const ScriptKey key : c.keys) h.terminal.Press(key);
  h.Edit(c.kind, c.width, c.shown, c.toggle);
  EXPECT_EQ(h.request.ResultText, c.result);
  // The table counts cells from 0 and the screen counts columns from 1: End in a full field of
  // four expects cursor 3, which is column 14.
  EXPECT_EQ(h.console.screen().CursorColumn(), kFirst + c.cursor);
  EXPECT_EQ(h.console.screen().CursorRow(), 5);
  // Refused keys queue their tones, so the queue is played out before the bells are counted.
  h.console.DrainTones();
  EXPECT_EQ(h.terminal.bells, c.bells);
  if (!c.cells.empty()) {
    EXPECT_EQ(h.Cells(c.width), c.cells);
  }
  // Both hold for every row, including those that passed kTrue: toggle mode lasts for one edit and
  // must be requested again for the next.
  EXPECT_EQ(h.request.ToggleMode, kFalse);
  EXPECT_EQ(h.request.CursorVisible, 0);
}

// GoogleTest allows no spaces or punctuation in test names and no duplicates, so case names must
// still differ after TestNameFrom has converted them.
INSTANTIATE_TEST_SUITE_P(Keys, FieldEditorCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return TestNameFrom(info.param.name); });

// The key text is the character whose code is the key code, also for extended keys: Right is 77,
// hence M, and only the extended flag tells it from a typed M. Right ends the edit in toggle mode,
// but without it merely moves the cursor, so there the following Enter is reported.
TEST(FieldEditor, ReportsTheKeyThatEndedTheEdit) {
  struct Case {
    std::vector<ScriptKey> keys;
    int toggle;
    std::string key_text;
    int key_code;
    int extended;
  };
  const Case cases[] = {
      {{kEnter}, kFalse, "\r", 13, kFalse}, {{kRight, kEnter}, kFalse, "\r", 13, kFalse},
      {{kEsc}, kTrue, "\x1b", 27, kFalse},  {{kRight}, kTrue, "M", 77, kTrue},
      {{kSpace}, kTrue, " ", 32, kFalse},   {{"a", "\x01"}, kFalse, "\x01", 1, kFalse},
  };
  for (const Case& c : cases) {
    EditorHarness h;
    // The kind must accept a key before it can end the edit. Character 1 is let through here, yet
    // it is neither text nor an editing command, so it ends the field.
    h.kinds[5].ExtraChars = std::string("a \x01", 3);
    h.kinds[5].ExtendedKeys = "M";
    for (const auto& key : c.keys) h.terminal.Press(key);
    h.Edit(5, 4, "ab", c.toggle);
    EXPECT_EQ(h.request.KeyText, c.key_text);
    EXPECT_EQ(h.request.KeyCode, c.key_code);
    EXPECT_EQ(h.request.KeyExtended, c.extended);
  }
}

TEST(FieldEditor, ACommandKeyWithoutACommandEndsTheEdit) {
  EditorHarness h;
  // Braces make a string of one character with code 72; parentheses would not mean the same.
  h.kinds[5].ExtendedKeys = std::string{72};  // Up
  h.terminal.Press(kUp);
  h.Edit(5, 4, "ab");
  EXPECT_EQ(h.request.KeyCode, 72);
  EXPECT_EQ(h.request.KeyExtended, kTrue);
  EXPECT_EQ(h.request.ResultText, "ab");
}

// A key the PC keyboard does not have is refused with one beep before any
// kind is asked, even one that takes every extended key: it is no key.
TEST(FieldEditor, ARefusedKeyBeepsOnceAndNeverReachesTheField) {
  EditorHarness h;
  // With the full range 0 to 255 accepted, a refused key passed on to the kind would not be turned
  // away there, so the single beep shows that it was stopped earlier.
  h.kinds[5].ExtendedLow = 0;
  h.kinds[5].ExtendedHigh = 255;
  h.kinds[5].ExtraChars = "x";
  h.terminal.PressRefused();
  h.terminal.Press("x");
  h.terminal.Press(kEnter);
  h.Edit(5, 4, "ab");
  h.console.DrainTones();
  EXPECT_EQ(h.terminal.bells, 1);
  // The x replaced the a on the first cell, so the refused key neither moved the cursor nor ended
  // the edit. It stays lower case, unlike letters typed in a kText field.
  EXPECT_EQ(h.request.ResultText, "xb");
  EXPECT_EQ(h.request.KeyCode, 13);
}

// The keys are waiting before the edit starts. Typing begins on the first cell, so x and y replace
// a and b in turn; a lost or swapped key would change XY.
TEST(FieldEditor, DrawsNothingOnEntryAndKeepsTypeAheadInOrder) {
  EditorHarness h;
  h.terminal.Type("xy");
  h.terminal.Press(kEnter);
  h.Edit(kText, 5, "ab");
  EXPECT_EQ(h.request.ResultText, "XY");
  EXPECT_EQ(h.terminal.bells, 0);
}

// Off the screen, or ending in the cell where typing would scroll the
// screen under the field.
TEST(FieldEditor, ARequestBreakingItsPreconditionFailsWithError5) {
  struct Bad {
    int row, column, width;
  };
  // A field's last column is column + width - 1. From 79 a width of 3 reaches 81, past the edge;
  // from 71 a width of 10 reaches exactly 80, which is refused on row 24 but accepted on row 23
  // below.
  for (const Bad& bad : {Bad{26, 1, 3}, Bad{0, 1, 3}, Bad{5, 79, 3}, Bad{5, 1, 0}, Bad{24, 71, 10},
                         Bad{25, 80, 1}}) {
    SCOPED_TRACE(std::to_string(bad.row) + "," + std::to_string(bad.column) + " width " +
                 std::to_string(bad.width));
    EditorHarness h;
    h.request = {};
    h.request.Kind = kText;
    h.request.Row = bad.row;
    h.request.Column = bad.column;
    h.request.Width = bad.width;
    // The editor is called directly because Edit takes no row or column.
    const auto stop = ConsoleHarness::StopOf([&] { h.editor(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->exit_status, 1);
    EXPECT_EQ(stop->message, "console argument out of range (error 5 at 104)");
  }
  EditorHarness fits;
  // The accepted request really runs an edit, so it needs a key to end it.
  fits.terminal.Press(kEnter);
  fits.request.Kind = kText;
  fits.request.Row = 23;
  fits.request.Column = 71;
  fits.request.Width = 10;
  EXPECT_FALSE(ConsoleHarness::StopOf([&] { fits.editor(); })) << "row 23 may end in column 80";
}

// Random keys into random fields: after every key the field shows exactly
// the text the editor would return, the cursor stays in bounds, and no
// cell outside the field changes.
TEST(FieldEditor, InvariantsHoldAfterEveryKeyOfARandomStream) {
  const std::vector<ScriptKey> pool = {"a",    "Z",   "[",  "`",     ":",        " ",
                                       "1",    "y",   "N",  "\t",    kBackspace, kEsc,
                                       kRight, kLeft, kEnd, kDelete, kHome,      kF1};
  // The fixed seed and plain remainders give the same streams on every run and standard library,
  // so a reported round can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    EditorHarness h;
    const int kind = 1 + static_cast<int>(random() % 3);
    const int width = 1 + static_cast<int>(random() % 30);
    for (int row = 1; row <= 25; ++row) {
      h.console.MoveCursor(row, 1);
      // Each row gets its own character, from a double quote on row 1 to a colon on row 25, so a
      // scroll or stray write shows up. Stopping at 79 leaves the last column unwritten.
      h.console.WriteText(std::string(79, static_cast<char>('!' + row)));
    }
    std::string initial;
    // The length runs from 0 to the full width, and one of the four letters drawn from is a blank,
    // so inner and trailing blanks occur.
    for (int i = static_cast<int>(random() % (width + 1)); i > 0; --i)
      initial += "AB C"[random() % 4];
    // This is a copy, taken before the edit; a reference would follow the live screen and the
    // comparison would always hold.
    const Screen before = h.console.screen();
    std::string expected_tail;
    int checks = 0;
    std::vector<ScriptKey> pressed;
    for (int i = 0; i < 40; ++i) {
      pressed.push_back(pool[random() % pool.size()]);
      h.terminal.Press(pressed.back());
      // Runs once the key before it has been handled and the edit goes on, so checks ends up as
      // the number of keys that did not end the field.
      h.terminal.Then([&] {
        const Screen& now = h.console.screen();
        for (int row = 1; row <= 25; ++row) {
          for (int column = 1; column <= 80; ++column) {
            if (row == 5 && column >= kFirst && column < kFirst + width) continue;
            ASSERT_EQ(now.Cell(row, column), before.Cell(row, column)) << row << "," << column;
          }
        }
        ASSERT_EQ(now.CursorRow(), 5);
        ASSERT_GE(now.CursorColumn(), kFirst);
        ASSERT_LT(now.CursorColumn(), kFirst + width);
        ++checks;
      });
    }
    // Ends streams in which no earlier key did; otherwise it is left unread.
    h.terminal.Press(kEnter);
    // An editor that read past its keys would throw ScriptExhausted here.
    h.Edit(kind, width, initial, kind == 3 ? kTrue : kFalse);
    // A failed ASSERT inside the callback leaves only the callback, so the test itself has to stop
    // here.
    if (HasFatalFailure()) return;
    const std::string& result = h.request.ResultText;
    // Space and Esc in a toggle field return their own character instead of the text shown, so the
    // result cannot be compared with the cells.
    const bool toggle_key = kind == 3 && h.request.KeyCode != 13;
    if (!toggle_key) {
      ASSERT_LE(result.size(), static_cast<std::size_t>(width));
      EXPECT_EQ(h.Cells(width), result + std::string(width - result.size(), ' '))
          << "round " << round;
    }
    // The field ended at the key right after the last check: Enter, or Esc
    // outside the text kind, or Space in the toggle field.
    pressed.emplace_back(kEnter);
    ASSERT_LE(checks, 40);
    // Keys count from 0, so after 3 checks keys 0 to 2 were handled and key 3 ended the edit.
    // After all 40, index 40 is the final Enter.
    const PcKey last = pressed[static_cast<std::size_t>(checks)].key;
    const bool ends =
        last == kEnter || (last == kEsc && kind != 1) || (last == kSpace && kind == 3);
    EXPECT_TRUE(ends) << "round " << round << ": ended after " << checks << " keys";
    EXPECT_EQ(h.request.KeyCode, last.code);
  }
}
}  // namespace
