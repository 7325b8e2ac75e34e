/*
 * Checks that KeyDecoder turns the bytes a terminal sends into PC key events. Tables of cases
 * share one parameterized body, which gives each case a fresh decoder, feeds it everything, reads
 * on as if the Esc delay had passed and compares the events as text. A second body cuts byte
 * strings at each position and expects the same events without the delay. The remaining tests call
 * Feed and Next by hand to watch what the decoder holds between calls: Next(false) means more
 * bytes may come, Next(true) that the wait is over.
 */
#include "protocol/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/pc_keys.h"

namespace {
// Keys as the cases write them: a character, or Ext(scan code) for an
// extended key.
PcKey Ext(int scan) {
  return pc_key::Extended(scan);
}
KeyEvent K(PcKey key) {
  return KeyEvent::Key(key);
}
// Uses the first character of the text. The cast keeps codes above 127 positive where char is
// signed: K("\x82") is key 130, not -126. An empty text makes at(0) throw instead of reading past
// its end.
KeyEvent K(std::string_view character) {
  return KeyEvent::Key(pc_key::Character(static_cast<unsigned char>(character.at(0))));
}
// A refusal is an event too: the bytes were consumed as one unit, but no PC key stands for them,
// as with Alt+!.
const KeyEvent kRefused = KeyEvent::Refused();
const KeyEvent kIgnored = KeyEvent::None();  // a report or a string: no key press

// Bytes shown with their controls spelt out, so a failing case reads.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Made unsigned before the comparisons and the shift below; as a negative char, 0xc3 would
    // count as less than 0x20 and index outside the digit string.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 27) {
      out += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7f) {
      // High half first, then low: 0x9b gives 9 and 11, so "\x9b". The std::string in the middle
      // makes both + signs join text instead of moving a pointer.
      out += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The tables compare events through this text, so two different events must not read alike. Code
// 72 shows this: as an extended key it is "extended 72" (Up), as a character it is "key H".
std::string Describe(const KeyEvent& event) {
  switch (event.kind) {
    case KeyEvent::Kind::kRefused:
      return "refused";
    case KeyEvent::Kind::kNone:
      return "ignored";
    case KeyEvent::Kind::kKey:
      break;
  }
  if (event.key.extended) return "extended " + std::to_string(event.key.code);
  return "key " + Visible(std::string(1, static_cast<char>(event.key.code)));
}

// Everything the decoder makes of the bytes, once the Esc delay has passed.
std::vector<KeyEvent> DecodeAll(KeyDecoder& decoder, std::string_view bytes) {
  // The delay counts as passed from the first call to Next, so a start that could still grow is
  // settled at once: ESC O alone comes out as Alt+O. The caller owns the decoder and can ask
  // afterwards what it still holds.
  decoder.Feed(bytes);
  std::vector<KeyEvent> events;
  while (auto event = decoder.Next(true)) events.push_back(*event);
  return events;
}

struct DecoderCase {
  const char* what;
  // A std::string, not a pointer to characters, because some cases hold a NUL byte, which would
  // end a C string before the decoder saw it.
  std::string bytes;
  // The whole list in order: an event too many fails the case just as a missing one does.
  std::vector<KeyEvent> expected;
  // When false, bytes from 0x80 up stand alone: 0xe9 is e acute and 0x9b is CSI. When true, they
  // must form valid UTF-8, and CSI as a C1 control is the pair c2 9b.
  bool utf8 = true;
};

// Brackets and semicolons are spelled out: CMake before 3.24 reads them in
// a test's name as list syntax, and ctest then finds no tests at all.
void PrintTo(const DecoderCase& c, std::ostream* out) {
  // GoogleTest finds this function by the parameter's type. The escaping runs over label and bytes
  // together, so a bracket in either is caught: the case for Right prints as "Right (ESC \x5BC)".
  for (const char ch : std::string(c.what) + " (" + Visible(c.bytes) + ")") {
    switch (ch) {
      case '[':
        *out << "\\x5B";
        break;
      case ']':
        *out << "\\x5D";
        break;
      case ';':
        *out << "\\x3B";
        break;
      default:
        *out << ch;
    }
  }
}

// The sequences terminfo gives the decoder in these cases: one terminal's
// own strings, as a real entry would hold them.
const std::vector<KeySequence> kTerminalKeys = {
    {"\x1b[[A", Ext(59)},  // the linux console's F1
    {"\x1b"
     "A",
     Ext(72)},             // a vt52's Up
    {"\x1b[2$", Ext(82)},  // rxvt's Shift+Insert
    {"\x1bOy", Ext(68)},   // a vt100 calls its keypad's 9 F0
};

class KeyDecoding : public testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoding, GivesThePcForm) {
  const DecoderCase& c = GetParam();
  // The terminal's own sequences are present in each case, so the tables also show that they do
  // not disturb the decoder's built-in readings.
  KeyDecoder decoder(kTerminalKeys, c.utf8);
  const std::vector<KeyEvent> events = DecodeAll(decoder, c.bytes);
  // Both lists become one string each, so a failure shows the full runs side by side, including
  // events that are missing or extra, instead of the first difference alone.
  std::string got;
  std::string want;
  for (const KeyEvent& e : events) got += Describe(e) + "; ";
  for (const KeyEvent& e : c.expected) want += Describe(e) + "; ";
  EXPECT_EQ(got, want);
  // With the delay passed, no byte may stay behind, or it would join whatever is typed next.
  EXPECT_FALSE(decoder.HoldsPartialKey());
}

// The expected codes above 127 are places in code page 437: e acute is 0x82 and the light shade
// 0xb0. Literals are split where a hex digit follows an escape, since "\x1ba" would be read as one
// escape and not as Esc and a. Invalid UTF-8 is refused without taking valid input with it: ff a
// gives a refusal and then the a, and c0 af gives one refusal for each byte.
const DecoderCase kCharacters[] = {
    {"a letter", "a", {K("a")}},
    {"Enter", "\r", {K("\r")}},
    {"LF is Enter", "\n", {K("\r")}},
    {"DEL is Backspace", "\x7f", {K("\b")}},
    {"BS is Backspace", "\b", {K("\b")}},
    {"Tab", "\t", {K("\t")}},
    {"Ctrl+S", "\x13", {K("\x13")}},
    {"Ctrl+Q", "\x11", {K("\x11")}},
    {"Ctrl+@", std::string(1, '\0'), {K(Ext(3))}},
    {"e acute in UTF-8", "\xc3\xa9", {K("\x82")}},
    {"light shade in UTF-8", "\xe2\x96\x91", {K("\xb0")}},
    {"a character the PC lacks", "\xe4\xb8\xad", {kRefused}},
    {"an invalid byte",
     "\xff"
     "a",
     {kRefused, K("a")}},
    {"an overlong encoding", "\xc0\xaf", {kRefused, kRefused}},
    {"e acute in ISO 8859-1", "\xe9", {K("\x82")}, false},
    {"a lone Esc", "\x1b", {K("\x1b")}},
    {"Esc Esc", "\x1b\x1b", {K("\x1b"), K("\x1b")}},
    {"Esc then Ctrl+A", "\x1b\x01", {K("\x1b"), K("\x01")}},
};
// Each row becomes a test of its own. The first argument is a prefix that must differ from those
// of the other tables given to KeyDecoding.
INSTANTIATE_TEST_SUITE_P(Characters, KeyDecoding, testing::ValuesIn(kCharacters));

// The second parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 5 is Ctrl, 7 is
// Ctrl with Alt, and 10 is Shift with Meta. Alt beats Ctrl (7 gives Alt+Left, 155), Meta counts as
// Alt, and Shift is dropped from the arrows. A final byte can change its meaning with its
// parameters: CSI P is Delete, but CSI 1;2P is Shift+F1.
const DecoderCase kCursorKeys[] = {
    {"Up", "\x1b[A", {K(Ext(72))}},
    {"Down in SS3", "\x1bOB", {K(Ext(80))}},
    {"Right", "\x1b[C", {K(Ext(77))}},
    {"Left", "\x1bOD", {K(Ext(75))}},
    {"Home", "\x1b[H", {K(Ext(71))}},
    {"End", "\x1bOF", {K(Ext(79))}},
    {"Home as CSI 1 ~", "\x1b[1~", {K(Ext(71))}},
    {"Insert", "\x1b[2~", {K(Ext(82))}},
    {"Delete", "\x1b[3~", {K(Ext(83))}},
    {"End as CSI 4 ~", "\x1b[4~", {K(Ext(79))}},
    {"Page Up", "\x1b[5~", {K(Ext(73))}},
    {"Page Down", "\x1b[6~", {K(Ext(81))}},
    {"rxvt Home", "\x1b[7~", {K(Ext(71))}},
    {"rxvt End", "\x1b[8~", {K(Ext(79))}},
    {"st Delete with a numeric keypad", "\x1b[P", {K(Ext(83))}},
    {"st Insert with a numeric keypad", "\x1b[4h", {K(Ext(82))}},
    {"st Ctrl+Insert", "\x1b[L", {K(Ext(146))}},
    {"Shift+F1 is no Delete", "\x1b[1;2P", {K(Ext(84))}},
    {"Shift+Up is Up", "\x1b[1;2A", {K(Ext(72))}},
    {"Shift+Down is Down", "\x1b[1;2B", {K(Ext(80))}},
    {"Ctrl+Left", "\x1b[1;5D", {K(Ext(115))}},
    {"Ctrl+Right", "\x1b[1;5C", {K(Ext(116))}},
    {"Ctrl+Up", "\x1b[1;5A", {K(Ext(141))}},
    {"Ctrl+Down", "\x1b[1;5B", {K(Ext(145))}},
    {"Alt+Up", "\x1b[1;3A", {K(Ext(152))}},
    {"Alt+Left", "\x1b[1;3D", {K(Ext(155))}},
    {"Alt+Right", "\x1b[1;3C", {K(Ext(157))}},
    {"Alt+Down", "\x1b[1;3B", {K(Ext(160))}},
    {"Ctrl+Alt+Left is Alt+Left", "\x1b[1;7D", {K(Ext(155))}},
    {"Meta+Right is Alt+Right, which no field takes", "\x1b[1;9C", {K(Ext(157))}},
    {"Meta+Shift+Right", "\x1b[1;10C", {K(Ext(157))}},
    {"Ctrl+Up with the first parameter left out", "\x1b[;5A", {K(Ext(141))}},
    {"Ctrl+Delete", "\x1b[3;5~", {K(Ext(147))}},
    {"Alt+Delete", "\x1b[3;3~", {K(Ext(163))}},
    {"Ctrl+Home", "\x1b[1;5H", {K(Ext(119))}},
    {"Ctrl+End", "\x1b[1;5F", {K(Ext(117))}},
    {"Ctrl+Page Up", "\x1b[5;5~", {K(Ext(132))}},
    {"Ctrl+Page Down", "\x1b[6;5~", {K(Ext(118))}},
    {"rxvt Shift+Up", "\x1b[a", {K(Ext(72))}},
    {"rxvt Ctrl+Left", "\x1bOd", {K(Ext(115))}},
    {"rxvt Ctrl+Delete", "\x1b[3^", {K(Ext(147))}},
    {"rxvt Shift+Insert from terminfo", "\x1b[2$", {K(Ext(82))}},
    {"Shift+Tab", "\x1b[Z", {K(Ext(15))}},
    {"the keypad's 5", "\x1b[E", {K(Ext(76))}},
    {"Alt with the keypad's 5 has no PC form", "\x1b[1;3E", {kRefused}},
    {"a vt52's Up from terminfo",
     "\x1b"
     "A",
     {K(Ext(72))}},
};
INSTANTIATE_TEST_SUITE_P(CursorKeys, KeyDecoding, testing::ValuesIn(kCursorKeys));

// The PC numbers F1 to F10 in runs of ten: plain from 59, Shift from 84, Ctrl from 94, Alt from
// 104. Shift+F5 is therefore 84 + 4 = 88. F11 and F12 stand apart, in pairs from 133 in the same
// order of modifiers. The numbers before ~ have gaps, F5 being 15 and F6 17, so they can't be
// turned into scan codes by one subtraction. The linux F5 is absent from kTerminalKeys and must be
// recognised by its form.
const DecoderCase kFunctionKeys[] = {
    {"F1", "\x1bOP", {K(Ext(59))}},
    {"F4", "\x1bOS", {K(Ext(62))}},
    {"F5", "\x1b[15~", {K(Ext(63))}},
    {"F6", "\x1b[17~", {K(Ext(64))}},
    {"F10", "\x1b[21~", {K(Ext(68))}},
    {"F11", "\x1b[23~", {K(Ext(133))}},
    {"F12", "\x1b[24~", {K(Ext(134))}},
    {"Shift+F1", "\x1b[1;2P", {K(Ext(84))}},
    {"Shift+F1, old xterm", "\x1bO2P", {K(Ext(84))}},
    {"Shift+F10", "\x1b[21;2~", {K(Ext(93))}},
    {"Ctrl+F1", "\x1b[1;5P", {K(Ext(94))}},
    {"Ctrl+F10", "\x1b[21;5~", {K(Ext(103))}},
    {"Alt+F1", "\x1b[1;3P", {K(Ext(104))}},
    {"Alt+F10", "\x1b[21;3~", {K(Ext(113))}},
    {"Shift+F11", "\x1b[23;2~", {K(Ext(135))}},
    {"Shift+F12", "\x1b[24;2~", {K(Ext(136))}},
    {"Ctrl+F11", "\x1b[23;5~", {K(Ext(137))}},
    {"Ctrl+F12", "\x1b[24;5~", {K(Ext(138))}},
    {"Alt+F11", "\x1b[23;3~", {K(Ext(139))}},
    {"Alt+F12", "\x1b[24;3~", {K(Ext(140))}},
    {"Shift+F5", "\x1b[15;2~", {K(Ext(88))}},
    {"vt220 F13 is Shift+F3", "\x1b[25~", {K(Ext(86))}},
    {"linux F1 from terminfo", "\x1b[[A", {K(Ext(59))}},
    {"linux F5 by syntax", "\x1b[[E", {K(Ext(63))}},
    {"an unknown key number", "\x1b[99~", {kRefused}},
};
INSTANTIATE_TEST_SUITE_P(FunctionKeys, KeyDecoding, testing::ValuesIn(kFunctionKeys));

// The digits follow the final byte: p is 0, so t, four letters on, is 4. ESC O y is also in
// kTerminalKeys as F10 (68), yet the 9 is expected: for these keypad sequences the built-in
// reading goes before the terminal's entry.
const DecoderCase kKeypad[] = {
    {"keypad Enter", "\x1bOM", {K("\r")}},
    {"keypad 0 and 9", "\x1bOp\x1bOy", {K("0"), K("9")}},
    {"keypad signs", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", {K("+"), K("-"), K("*"), K("/"), K(".")}},
    {"keypad 9, whatever terminfo calls it", "\x1bOy", {K("9")}},
    {"keypad comma and equals", "\x1bOl\x1bOX", {K(","), K("=")}},
    {"keypad Left in application mode is the 4 it shows", "\x1bOt", {K("4")}},
    {"keypad 1 to 8",
     "\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx",
     {K("1"), K("2"), K("3"), K("4"), K("5"), K("6"), K("7"), K("8")}},
    {"keypad Tab and space", "\x1bOI\x1bO ", {K("\t"), K(" ")}},
    {"keypad 4 after an 8-bit SS3", "\x8ft", {K("4")}, false},
};
INSTANTIATE_TEST_SUITE_P(Keypad, KeyDecoding, testing::ValuesIn(kKeypad));

// The codes name the key and not the character, so upper or lower case makes no difference: Alt+Q
// is 16. The top row runs from 120 for 1 to 129 for 0, then 130 for the minus sign. ESC followed
// by O, [, ] or P also starts a longer sequence, and is Alt with that character here just because
// the delay has passed. Where the PC has no such key, one refusal covers both bytes, with no
// separate Esc.
const DecoderCase kAlt[] = {
    {"Alt+a",
     "\x1b"
     "a",
     {K(Ext(30))}},
    {"Alt+Q", "\x1bQ", {K(Ext(16))}},
    {"Alt+m", "\x1bm", {K(Ext(50))}},
    {"Alt+1",
     "\x1b"
     "1",
     {K(Ext(120))}},
    {"Alt+0",
     "\x1b"
     "0",
     {K(Ext(129))}},
    {"Alt+-", "\x1b-", {K(Ext(130))}},
    {"Alt+O cut off", "\x1bO", {K(Ext(24))}},
    {"Alt+[ cut off", "\x1b[", {K(Ext(26))}},
    {"Alt+comma", "\x1b,", {K(Ext(51))}},
    {"Alt+backslash", "\x1b\\", {K(Ext(43))}},
    {"Alt+Backspace", "\x1b\x7f", {K(Ext(14))}},
    {"Alt+Enter", "\x1b\r", {K(Ext(28))}},
    {"Alt+Tab", "\x1b\t", {K(Ext(165))}},
    {"Alt+! has no PC form", "\x1b!", {kRefused}},
    {"Alt+~ has none either, and is one key", "\x1b~", {kRefused}},
    {"Alt+grave accent", "\x1b`", {K(Ext(41))}},
    {"Alt+] alone", "\x1b]", {K(Ext(27))}},
    {"Alt+P alone", "\x1bP", {K(Ext(25))}},
};
INSTANTIATE_TEST_SUITE_P(Alt, KeyDecoding, testing::ValuesIn(kAlt));

// A trailing x or q shows where the decoder thinks the sequence ended; stopping early would type
// the remains, such as the 7z of CSI 5;7z. The X10 report takes three raw bytes after its M, here
// a space and two exclamation marks, so the q is a key. A control character breaks a CSI off but
// is kept: the CR still gives Enter. The length limit must let a mouse report of 19 bytes through
// and still stop 40 digits.
const DecoderCase kUnknownSequences[] = {
    {"CSI F",
     "\x1b[F"
     "x",
     {K(Ext(79)), K("x")}},
    {"an unknown CSI",
     "\x1b[5;7z"
     "x",
     {kRefused, K("x")}},
    {"a private CSI", "\x1b[?1;2x", {kRefused}},
    {"bracketed paste: the marks dropped, the text typed",
     "\x1b[200~ab\x1b[201~",
     {kIgnored, K("a"), K("b"), kIgnored}},
    {"a key number that only starts as a paste mark", "\x1b[2001~", {kRefused}},
    {"focus in and out", "\x1b[I\x1b[O", {kIgnored, kIgnored}},
    {"SGR mouse", "\x1b[<0;12;5M\x1b[<0;12;5m", {kIgnored, kIgnored}},
    {"X10 mouse", "\x1b[M !!q", {kIgnored, K("q")}},
    {"SGR mouse far out", "\x1b[<127;65535;65535m", {kIgnored}},
    {"rxvt mouse", "\x1b[32;10;5M", {kIgnored}},
    {"an unknown SS3", "\x1bOz", {kRefused}},
    {"a cut-off CSI", "\x1b[12;", {kRefused}},
    {"CSI broken by a control", "\x1b[1\r", {kRefused, K("\r")}},
    {"an overlong CSI", "\x1b[" + std::string(40, '1') + "~x", {kRefused, K("x")}},
    {"SS3 with two parameters: Ctrl+Left", "\x1bO1;5D", {K(Ext(115))}},
    {"rxvt Shift+Delete by syntax", "\x1b[3$", {K(Ext(83))}},
};
INSTANTIATE_TEST_SUITE_P(UnknownSequences, KeyDecoding, testing::ValuesIn(kUnknownSequences));

// urxvt sends Alt with a key as Esc and the key's own sequence.
const DecoderCase kEscBeforeAKey[] = {
    {"Alt+F1", "\x1b\x1b[11~", {K(Ext(104))}},
    {"Alt+Left", "\x1b\x1b[D", {K(Ext(155))}},
    {"Alt+Left in SS3", "\x1b\x1bOD", {K(Ext(155))}},
    {"Alt+F1 in SS3", "\x1b\x1bOP", {K(Ext(104))}},
    {"Alt+Delete", "\x1b\x1b[3~", {K(Ext(163))}},
    {"Alt+F12", "\x1b\x1b[24~", {K(Ext(140))}},
    {"Alt with Ctrl+Left is Alt+Left", "\x1b\x1b[1;5D", {K(Ext(155))}},
    {"Alt+Shift+Insert from terminfo", "\x1b\x1b[2$", {K(Ext(162))}},
    {"Alt+Up, a vt52's",
     "\x1b\x1b"
     "A",
     {K(Ext(152))}},
    {"Alt+Shift+Tab", "\x1b\x1b[Z", {K(Ext(165))}},
    {"Alt+keypad Enter", "\x1b\x1bOM", {K(Ext(28))}},
    {"Alt with the keypad's 5 has no PC form", "\x1b\x1b[E", {kRefused}},
    {"Alt with an unknown key is one unknown key", "\x1b\x1b[99~", {kRefused}},
    {"Alt+Left after an 8-bit CSI",
     "\x1b\x9b"
     "D",
     {K(Ext(155))},
     false},
    {"Alt+Left after an 8-bit CSI in UTF-8",
     "\x1b\xc2\x9b"
     "D",
     {K(Ext(155))}},
    {"Esc before a mouse report", "\x1b\x1b[<0;1;1M", {K("\x1b"), kIgnored}},
    {"Esc before a focus report", "\x1b\x1b[I", {K("\x1b"), kIgnored}},
    {"Esc before a cut-off sequence", "\x1b\x1b[1;", {K("\x1b"), kRefused}},
    {"Esc before Alt+a",
     "\x1b\x1b"
     "a",
     {K("\x1b"), K(Ext(30))}},
    {"three Esc then Left", "\x1b\x1b\x1b[D", {K("\x1b"), K(Ext(155))}},
};
// In the table above, the first Esc merges with what follows when that is a key with a sequence of
// its own. Before a report, a string, a cut-off sequence or Alt+a it stays an Esc key. With three
// Esc the first is typed and the second turns Left into Alt+Left. Merging also works on the
// terminal's own entries: ESC [ 2 $ is Insert (82) in kTerminalKeys and becomes Alt+Insert (162).
INSTANTIATE_TEST_SUITE_P(EscBeforeAKey, KeyDecoding, testing::ValuesIn(kEscBeforeAKey));

// xterm's modifyOtherKeys (CSI 27 ; modifiers ; code ~) and its shorter
// form (CSI code ; modifiers u): the key the code names, as the PC gives
// it with those modifiers.
const DecoderCase kOtherKeys[] = {
    {"Shift+C", "\x1b[27;2;67~", {K("C")}},
    {"Shift+C, short form", "\x1b[67;2u", {K("C")}},
    {"c, short form", "\x1b[99u", {K("c")}},
    {"Shift+1", "\x1b[27;2;33~", {K("!")}},
    {"Shift+E acute", "\x1b[27;2;201~", {K("\x90")}},
    {"Shift with a character the PC lacks", "\x1b[27;2;20013~", {kRefused}},
    {"Shift+Space", "\x1b[27;2;32~", {K(" ")}},
    {"Shift+Enter", "\x1b[27;2;13~", {K("\r")}},
    {"Shift+Backspace", "\x1b[27;2;127~", {K("\b")}},
    {"Shift+Tab", "\x1b[27;2;9~", {K(Ext(15))}},
    {"Ctrl+c", "\x1b[27;5;99~", {K("\x03")}},
    {"Ctrl+Shift+C", "\x1b[27;6;67~", {K("\x03")}},
    {"Ctrl+c, short form", "\x1b[99;5u", {K("\x03")}},
    // Ctrl+J is LF, which the terminal sends plainly for it: Enter.
    {"Ctrl+j", "\x1b[27;5;106~", {K("\r")}},
    {"Ctrl+j, short form", "\x1b[106;5u", {K("\r")}},
    {"Ctrl+Shift+J", "\x1b[27;6;74~", {K("\r")}},
    {"Ctrl+[", "\x1b[27;5;91~", {K("\x1b")}},
    {"Ctrl+backslash", "\x1b[27;5;92~", {K("\x1c")}},
    {"Ctrl+2", "\x1b[27;5;50~", {K(Ext(3))}},
    {"Ctrl+6", "\x1b[27;5;54~", {K("\x1e")}},
    {"Ctrl+-", "\x1b[27;5;45~", {K("\x1f")}},
    {"Ctrl+Enter", "\x1b[27;5;13~", {K("\n")}},
    {"Ctrl+Backspace", "\x1b[27;5;127~", {K("\x7f")}},
    {"Ctrl+Tab", "\x1b[27;5;9~", {K(Ext(148))}},
    {"Ctrl+1 has no PC form", "\x1b[27;5;49~", {kRefused}},
    {"Alt+c", "\x1b[27;3;99~", {K(Ext(46))}},
    {"Alt+Shift+C", "\x1b[27;4;67~", {K(Ext(46))}},
    {"Ctrl+Alt+c is Alt+c", "\x1b[27;7;99~", {K(Ext(46))}},
    {"Meta+c is Alt+c", "\x1b[27;9;99~", {K(Ext(46))}},
    {"Alt+Enter", "\x1b[27;3;13~", {K(Ext(28))}},
    {"Alt+Esc", "\x1b[27;3;27~", {K(Ext(1))}},
    {"Alt+1, short form", "\x1b[49;3u", {K(Ext(120))}},
    {"Num Lock held changes nothing", "\x1b[99;129u", {K("c")}},
    {"a code too large", "\x1b[27;2;99999999999~", {kRefused}},
    {"CSI 27 ~ without a code", "\x1b[27~", {kRefused}},
    // Ctrl+Z and Ctrl+\ as the characters they give; the terminal acts on them.
    {"Ctrl+z", "\x1b[27;5;122~", {K("\x1a")}},
    {"Ctrl+z, short form", "\x1b[122;5u", {K("\x1a")}},
    {"Ctrl+backslash, short form", "\x1b[92;5u", {K("\x1c")}},
    // One answer for one key: the default xterm sends Ctrl+Space as NUL.
    {"Ctrl+Space is NUL", "\x1b[27;5;32~", {K(Ext(3))}},
    {"Ctrl+Space, short form", "\x1b[32;5u", {K(Ext(3))}},
    {"NUL", std::string(1, '\0'), {K(Ext(3))}},
};
// Ctrl keeps the low five bits of a letter: c is 99, and 99 & 31 is 3. The result is then treated
// like a typed byte, so Ctrl+j, which gives 10, becomes Enter (13), while Ctrl+Enter itself gives
// 10. Alt again beats Ctrl and Shift and yields the key's scan code, 46 for c. In 129 the part
// above 1 is 128, the Num Lock bit, which is ignored. The eleven-digit code does not fit in 32
// bits and must be refused, not wrapped round to some key.
INSTANTIATE_TEST_SUITE_P(OtherKeys, KeyDecoding, testing::ValuesIn(kOtherKeys));

// A terminal's replies and pasted control strings: no key at all.
const DecoderCase kTerminalStrings[] = {
    {"OSC up to BEL",
     "\x1b]0;HELLO\x07"
     "x",
     {kIgnored, K("x")}},
    {"OSC up to ST",
     "\x1b]0;HELLO\x1b\\"
     "x",
     {kIgnored, K("x")}},
    {"DCS", "\x1bP1$r0m\x1b\\", {kIgnored}},
    {"APC", "\x1b_hello\x1b\\", {kIgnored}},
    {"PM", "\x1b^hello\x1b\\", {kIgnored}},
    {"SOS", "\x1bXhello\x1b\\", {kIgnored}},
    {"8-bit OSC and ST",
     "\x9d"
     "0;HELLO\x9c"
     "x",
     {kIgnored, K("x")},
     false},
    {"8-bit DCS up to BEL", "\x90hello\x07", {kIgnored}, false},
    {"8-bit APC, PM and SOS",
     "\x9f"
     "a\x9c\x9e"
     "b\x9c\x98"
     "c\x9c",
     {kIgnored, kIgnored, kIgnored},
     false},
    {"OSC and ST as C1 controls in UTF-8",
     "\xc2\x9d"
     "0;HELLO\xc2\x9c"
     "x",
     {kIgnored, K("x")}},
    {"a string holding UTF-8", "\x1b]0;\xc3\xa9t\xc3\xa9\x07", {kIgnored}},
    {"a string holding ISO 8859-1", "\x1b]0;\xe9t\xe9\x07", {kIgnored}, false},
    {"a string holding controls", "\x1b]0;a\rb\n\x7f\x07", {kIgnored}},
    {"CAN cancels a string",
     "\x1b]0;HELLO\x18"
     "x",
     {kIgnored, K("x")}},
    {"SUB cancels a string",
     "\x1bPHELLO\x1a"
     "x",
     {kIgnored, K("x")}},
    {"an Esc sequence inside a string is the string's",
     "\x1b]0;HELLO\x1b[A\x07"
     "x",
     {kIgnored, K("x")}},
    {"a C1 control inside a string is the string's",
     "\x1b]0;HELLO\xc2\x9b"
     "A\x07"
     "x",
     {kIgnored, K("x")}},
    {"8-bit CSI inside a string is the string's",
     "\x1bPHELLO\x9b"
     "A\x9c"
     "x",
     {kIgnored, K("x")},
     false},
    {"BEL ends no DCS",
     "\x1bPq\x07x\x1b\\"
     "y",
     {kIgnored, K("y")}},
    {"tmux passthrough: every Esc inside doubled",
     "\x1bPtmux;\x1b\x1b]52;c;aGk=\x07\x1b\\"
     "x",
     {kIgnored, K("x")}},
    {"tmux passthrough of a string ended by ST",
     "\x1bPtmux;\x1b\x1b]0;t\x1b\x1b\\\x1b\\"
     "x",
     {kIgnored, K("x")}},
    {"an unterminated string is over once the delay has passed", "\x1b]0;HELLO", {kIgnored}},
    {"Esc before a string", "\x1b\x1b]0;x\x07", {K("\x1b"), kIgnored}},
    {"8-bit CSI Up",
     "\x9b"
     "A",
     {K(Ext(72))},
     false},
    {"8-bit SS3 F1", "\x8fP", {K(Ext(59))}, false},
    {"CSI Up as a C1 control in UTF-8",
     "\xc2\x9b"
     "A",
     {K(Ext(72))}},
    {"a raw C1 byte is no UTF-8",
     "\x9b"
     "A",
     {kRefused, K("A")}},
    {"another C1 control is no key", "\x85", {kRefused}, false},
};
INSTANTIATE_TEST_SUITE_P(TerminalStrings, KeyDecoding, testing::ValuesIn(kTerminalStrings));

// What a terminal answers when asked: dropped, never typed, never a bell.
const DecoderCase kReplies[] = {
    {"an ANSI mode's state", "\x1b[4;1$y", {kIgnored}},
    {"a private mode's state", "\x1b[?2004;2$y", {kIgnored}},
    {"primary device attributes", "\x1b[?64;1;2;6;22c", {kIgnored}},
    {"secondary device attributes", "\x1b[>41;380;0c", {kIgnored}},
    {"kitty's keyboard flags", "\x1b[?1u", {kIgnored}},
    {"the version, a DCS", "\x1bP>|xterm(380)\x1b\\", {kIgnored}},
    {"a colour, an OSC", "\x1b]11;rgb:0000/0000/0000\x1b\\", {kIgnored}},
    {"replies in a row, then a key",
     "\x1b[?2004;2$y\x1b[?64;1c\x1b[>0;10;1c\x1b[?0u"
     "q",
     {kIgnored, kIgnored, kIgnored, kIgnored, K("q")}},
};
// Replies and keys can share a final byte, and the mark after the bracket tells them apart: CSI ?
// 1 u is ignored, while CSI 99 u types c. An ignored reply also differs from the refusal that CSI
// ? 1;2 x gets among the unknown sequences.
INSTANTIATE_TEST_SUITE_P(Replies, KeyDecoding, testing::ValuesIn(kReplies));

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheDelayHasPassed) {
  // One decoder serves all keys and cuts, so anything left over from one round would spoil the
  // next.
  KeyDecoder decoder;
  for (const std::string& key : {std::string("\x1b[3~"), std::string("\x1bOM"),
                                 std::string("\x1b[1;5P"), std::string("\xe2\x96\x91")}) {
    // Runs from 1 to one less than the length, so both parts hold at least one byte: ESC [ 3 ~ is
    // cut after 1, 2 and 3 bytes. With an empty first part there would be no partial key to hold.
    for (std::size_t cut = 1; cut < key.size(); ++cut) {
      decoder.Feed(key.substr(0, cut));
      EXPECT_FALSE(decoder.Next(false)) << Visible(key) << " cut at " << cut;
      EXPECT_TRUE(decoder.HoldsPartialKey());
      decoder.Feed(key.substr(cut));
      const auto event = decoder.Next(false);
      // Stops the test here when there is no event, because the next line reads through the
      // optional.
      ASSERT_TRUE(event) << Visible(key) << " cut at " << cut;
      EXPECT_EQ(event->kind, KeyEvent::Kind::kKey);
      EXPECT_FALSE(decoder.HoldsPartialKey());
    }
  }
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnlyOnceTheDelayHasPassed) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  // Asking must not use the byte up: the same Esc is still there for the next call, which says
  // that the delay has passed, and is given out just once.
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_EQ(decoder.Next(true), K("\x1b"));
  EXPECT_FALSE(decoder.Next(true));
}

TEST(KeyDecoder, WaitsForALongerTerminalKeyThatStartsTheSame) {
  // ESC q alone would be complete as Alt+Q. The second entry makes it the start of a longer key,
  // so the decoder has to compare what it holds with the terminal's entries before settling for
  // Alt.
  KeyDecoder decoder({{"\x1b"
                       "A",
                       Ext(72)},
                      {"\x1bq1", Ext(59)}});
  decoder.Feed("\x1bq");
  EXPECT_FALSE(decoder.Next(false)) << "\"ESC q\" may grow into ESC q 1";
  decoder.Feed("1");
  EXPECT_EQ(decoder.Next(false), K(Ext(59)));
}

// Whatever a read cuts, the same events come out as from the whole, and
// nothing comes out before the rest has come.
struct SplitCase {
  const char* what;
  std::string bytes;
  bool utf8 = true;
};
void PrintTo(const SplitCase& c, std::ostream* out) {
  // Borrows the other printer, with an empty list of events, so that these names get the same
  // escaping for CTest.
  PrintTo(DecoderCase{c.what, c.bytes, {}, c.utf8}, out);
}
class SplitAcrossReads : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAcrossReads, GivesWhatTheWholeGives) {
  const SplitCase& c = GetParam();
  KeyDecoder whole(kTerminalKeys, c.utf8);
  std::string want;
  // The expected text comes from the decoder itself, given the whole with the delay passed. This
  // suite therefore proves that pieces and whole agree, and leaves it to the tables above to prove
  // that the whole is right.
  for (const KeyEvent& e : DecodeAll(whole, c.bytes)) want += Describe(e) + "; ";
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    // A new decoder for each cut keeps the cuts independent. Ctrl+F1 is six bytes long and so is
    // tried with five.
    KeyDecoder decoder(kTerminalKeys, c.utf8);
    std::string got;
    decoder.Feed(c.bytes.substr(0, cut));
    while (auto event = decoder.Next(false)) got += Describe(*event) + "; ";
    decoder.Feed(c.bytes.substr(cut));
    while (auto event = decoder.Next(false)) got += Describe(*event) + "; ";
    EXPECT_EQ(got, want) << "cut at " << cut;
  }
}

// The pieces are read with Next(false) alone, so each row must be complete in itself. A lone Esc
// could not stand here: the whole would give a key and the pieces would wait for ever.
const SplitCase kSplits[] = {
    {"a long SGR mouse report", "\x1b[<127;65535;65535M"},
    {"an X10 mouse report", "\x1b[M !!"},
    {"urxvt Alt+F1", "\x1b\x1b[11~"},
    {"Shift+C by modifyOtherKeys", "\x1b[27;2;67~"},
    {"OSC up to ST", "\x1b]0;HELLO\x1b\\"},
    {"OSC up to ST as C1 controls in UTF-8",
     "\xc2\x9d"
     "0;HELLO\xc2\x9c"},
    {"8-bit DCS and ST", "\x90hello\x9c", false},
    {"a character in UTF-8", "\xe2\x96\x91"},
    {"Ctrl+F1", "\x1b[1;5P"},
    {"a mode's state", "\x1b[?2004;2$y"},
    {"tmux passthrough", "\x1bPtmux;\x1b\x1b]0;t\x1b\x1b\\\x1b\\"},
};
INSTANTIATE_TEST_SUITE_P(Keys, SplitAcrossReads, testing::ValuesIn(kSplits));

TEST(KeyDecoder, KeepsNothingOfALongTerminalStringButItsLastByte) {
  KeyDecoder decoder;
  decoder.Feed("\x1b]52;c;");
  EXPECT_FALSE(decoder.Next(false));
  // Adds up to 4096 times 257 bytes, a little over 1 MiB, all inside one string. A decoder that
  // stored the content would show it in PendingBytes.
  for (int piece = 0; piece < 4096; ++piece) {
    decoder.Feed(std::string(255, 'A') + "\xc2");  // the start of ST as a C1 control, or of e acute
    ASSERT_FALSE(decoder.Next(false)) << "a key in the middle of a string";
    // The one byte allowed is the c2: with 9c after it, it would be ST and end the string, so it
    // can't be dropped until the next byte is known. The a9 fed below settles that it was content.
    ASSERT_LE(decoder.PendingBytes(), 1u);
    decoder.Feed("\xa9");
  }
  decoder.Feed("\x07q");
  // One ignored event stands for the whole string, and the q in the same piece as the BEL is
  // typed.
  EXPECT_EQ(decoder.Next(false), kIgnored);
  EXPECT_EQ(decoder.Next(false), K("q"));
  EXPECT_FALSE(decoder.HoldsPartialKey());
}

// The strings dropped are handed on whole, as they came, for an answer to
// be read from them; one cut off or overlong, or bytes that were keys, are
// not.
TEST(KeyDecoder, HandsOnTheTerminalStringsItDrops) {
  // The cut-off and the overlong string are still dropped as strings, but no text is handed on for
  // them. In the last case there is no Esc, so the same characters are plain typing.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::string ended;
  } cases[] = {
      {"an answer", {"\x1b]12;rgb:ffff/0000/0000\a"}, "\x1b]12;rgb:ffff/0000/0000\a"},
      {"in pieces",
       {"\x1b]12;rgb:", "ffff/0000/0000\x1b", "\\"},
       "\x1b]12;rgb:ffff/0000/0000\x1b\\"},
      {"two, keys between", {"\x1b]1;a\ax\x1bPb\x1b\\"}, "\x1b]1;a\a\x1bPb\x1b\\"},
      {"cut off", {"\x1b]12;rgb:ffff"}, ""},
      {"overlong", {"\x1b]12;" + std::string(100, 'f') + "\a"}, ""},
      {"keys", {"]12;rgb:ffff/0000/0000"}, ""},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::string ended;
    // The strings are taken after each event, since a finished string shows itself as an ignored
    // event. Keys in between add nothing, so two strings with an x between them are joined without
    // it.
    for (const std::string& piece : c.pieces) {
      decoder.Feed(piece);
      while (decoder.Next(false)) ended += decoder.TakeEndedStrings();
    }
    while (decoder.Next(true)) ended += decoder.TakeEndedStrings();
    EXPECT_EQ(Visible(ended), Visible(c.ended)) << c.what;
  }
}

// Whether the bytes held and the next make the start of a string.
TEST(KeyDecoder, TellsWhetherAStringMayFollow) {
  const struct {
    const char* held;
    char next;
    bool string;
  } cases[] = {
      {"\x1b", ']', true},  {"\x1b", 'P', true},  {"\x1b", 'a', false},
      {"\x1b", '[', false}, {"\x1b]", '1', true}, {"\x1b[", '1', false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.Feed(c.held);
    // Nothing may come out yet: each of these starts is incomplete, and the question below
    // concerns bytes the decoder still holds.
    EXPECT_FALSE(decoder.Next(false));
    // The next character is only asked about, not fed. After ESC, a ] or P would open a string and
    // an a would make Alt+a; after ESC ] a 1 continues the string, while ESC [ opens a CSI, which
    // is not one.
    EXPECT_EQ(decoder.StringMayFollow(c.next), c.string) << Visible(c.held) << " " << c.next;
  }
}

TEST(KeyDecoder, AnUnterminatedStringEndsWhenTheDelayHasPassedAndKeysFollow) {
  KeyDecoder decoder;
  decoder.Feed("\x1b]0;HELLO");
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_TRUE(decoder.HoldsPartialKey());
  // The delay closes the string with its ignored event and also leaves the string state. Otherwise
  // the a and b below would be swallowed as more of its content.
  EXPECT_EQ(decoder.Next(true), kIgnored);
  EXPECT_FALSE(decoder.HoldsPartialKey());
  decoder.Feed("ab");
  EXPECT_EQ(decoder.Next(false), K("a"));
  EXPECT_EQ(decoder.Next(false), K("b"));
}

TEST(KeyDecoder, TheTerminalsOwnKeyComesBeforeAStringThatStartsTheSame) {
  KeyDecoder decoder({{"\x1bP", Ext(59)}});  // a vt52's F1
  // Read as the start of a DCS, ESC P would swallow the x and give one ignored event. The
  // terminal's entry wins here, unlike in the keypad table, where the built-in reading does.
  EXPECT_EQ(DecodeAll(decoder, "\x1bPx"), (std::vector<KeyEvent>{K(Ext(59)), K("x")}));
}

TEST(KeyDecoder, APasteComesOutWholeAndNothingIsLeft) {
  KeyDecoder decoder;
  std::string paste;
  for (int i = 0; i < 100000; ++i) paste += static_cast<char>('a' + i % 26);
  std::size_t keys = 0;
  for (std::size_t at = 0; at < paste.size(); at += 4096) {
    decoder.Feed(std::string_view(paste).substr(at, 4096));
    // Taking at most 1000 keys from each 4096 bytes lets a backlog grow, so new bytes are fed
    // while older ones wait. After 25 pieces 25000 keys are out, and the loop at the end takes the
    // other 75000.
    for (int taken = 0; taken < 1000; ++taken) {
      auto event = decoder.Next(false);
      if (!event) break;
      // Compares each key with its place in the paste, so a lost, repeated or swapped byte is
      // caught at once and not just by the final count.
      ASSERT_EQ(*event, K(std::string(1, paste[keys])));
      ++keys;
    }
  }
  while (auto event = decoder.Next(false)) ++keys;
  EXPECT_EQ(keys, paste.size());
  EXPECT_EQ(decoder.PendingBytes(), 0u);
}

// An overlong sequence that has not ended yet is refused at once; the rest
// of it, when it comes, is dropped up to and with its final byte.
TEST(KeyDecoder, TheRestOfAnOverlongSequenceIsDroppedWithItsFinalByte) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(40, '1'));
  EXPECT_EQ(decoder.Next(false), kRefused);
  decoder.Feed(std::string(10, '2'));
  // The refusal above has already answered for the whole sequence. These digits are its rest and
  // vanish without a second event.
  EXPECT_FALSE(decoder.Next(false));
  decoder.Feed("~x");
  EXPECT_EQ(decoder.Next(false), K("x")) << "the final byte is no key";
  EXPECT_FALSE(decoder.Next(false));
}

// A sequence the delay cut off is refused, and the key typed after it is
// a key of its own, not the rest of the sequence.
TEST(KeyDecoder, TheKeyAfterASequenceCutOffByTheDelayIsTyped) {
  // Both could go on, and x is a possible final byte of a CSI. Had the decoder kept on skipping
  // after the refusal, it would take the x as the end of the old sequence and lose a key.
  for (const std::string& cut_off : {std::string("\x1b[12;"), std::string("\x1b[1;5")}) {
    KeyDecoder decoder;
    decoder.Feed(cut_off);
    EXPECT_FALSE(decoder.Next(false)) << Visible(cut_off);
    EXPECT_EQ(decoder.Next(true), kRefused) << Visible(cut_off);
    EXPECT_FALSE(decoder.Next(false));
    decoder.Feed("x");
    EXPECT_EQ(decoder.Next(false), K("x")) << Visible(cut_off);
    EXPECT_FALSE(decoder.HoldsPartialKey());
  }
}

TEST(KeyDecoder, TheKeyAfterAnOverlongSequenceWhoseRestNeverCameIsTyped) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(40, '1'));
  EXPECT_EQ(decoder.Next(false), kRefused);
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_TRUE(decoder.HoldsPartialKey()) << "the rest may still come";
  // No event comes, because the refusal was given before, but the call has an effect: it ends the
  // skipping, so the x below is typed. Next(true) therefore matters even when it returns nothing.
  EXPECT_FALSE(decoder.Next(true));
  EXPECT_FALSE(decoder.HoldsPartialKey());
  decoder.Feed("x");
  EXPECT_EQ(decoder.Next(false), K("x"));
}

// A paste fed as the terminal feeds it, a little at a time: every decoded
// byte is dropped in time, so what the decoder keeps stays as short as a
// piece, however long the paste.
TEST(KeyDecoder, APasteOf32MiBKeepsNoMoreThanAPiece) {
  KeyDecoder decoder;
  constexpr std::size_t kPiece = 64;
  std::string piece;
  for (std::size_t i = 0; i < kPiece; ++i) piece += static_cast<char>('a' + i % 26);
  std::size_t most_kept = 0;
  std::size_t keys = 0;
  for (std::size_t fed = 0; fed < (std::size_t{32} << 20); fed += kPiece) {
    decoder.Feed(piece);
    // Measured straight after Feed and before the keys are taken, when the buffer is at its
    // fullest.
    most_kept = std::max(most_kept, decoder.BytesKept());
    while (decoder.Next(false)) ++keys;
  }
  EXPECT_EQ(keys, std::size_t{32} << 20);
  // Leaves room for the piece just fed and one more of bytes already decoded but not yet dropped.
  // The bound is 128 bytes against 32 MiB fed.
  EXPECT_LE(most_kept, 2 * kPiece);
}

TEST(KeyDecoder, EveryCapabilityStandsForAPcKey) {
  const auto& capabilities = KeyCapabilities();
  auto key_of = [&](std::string_view name) {
    for (const KeyCapability& c : capabilities) {
      if (c.name() == name) return c.key;
    }
    // No real key has code -1, so a name absent from the table fails its comparison below instead
    // of matching by chance.
    return PcKey{-1, false};
  };
  EXPECT_EQ(key_of("kf1"), Ext(59));
  EXPECT_EQ(key_of("kf12"), Ext(134));
  // The numbers run on through the modifiers, twelve keys at a time: 13 is Shift+F1, 25 Ctrl+F1
  // and 49 Alt+F1. So kf59, ten after kf49, is Alt+F11.
  EXPECT_EQ(key_of("kf13"), Ext(84)) << "Shift+F1";
  EXPECT_EQ(key_of("kf25"), Ext(94)) << "Ctrl+F1";
  EXPECT_EQ(key_of("kf49"), Ext(104)) << "Alt+F1";
  EXPECT_EQ(key_of("kf59"), Ext(139)) << "Alt+F11";
  EXPECT_EQ(key_of("kUP"), Ext(72)) << "Shift+Up";
  EXPECT_EQ(key_of("kri"), Ext(72));
  // The digit ending such a name is the modifier number of the CSI form: 5 is Ctrl and 3 is Alt.
  EXPECT_EQ(key_of("kLFT5"), Ext(115));
  EXPECT_EQ(key_of("kDC3"), Ext(163));
  EXPECT_EQ(key_of("kent"), pc_key::Character('\r'));
  for (const KeyCapability& c : capabilities) {
    EXPECT_TRUE(c.key.code >= 0 && c.key.code <= 255) << c.name();
  }
}

TEST(KeyDecoder, AnyBytesComeOutAsWholeKeysAndNothingIsLeftBehind) {
  KeyDecoder decoder;
  // A fixed seed makes each run try the same bytes, so a failure can be repeated. The
  // multiplication below wraps modulo 2 to the 32nd, which is well defined for an unsigned type.
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
      state = state * 1103515245 + 12345;
      const char pool[] = "\x1b[O;12~ABPaM\x7f\r\xc3\xa9\xe2";
      // Takes the upper bits, because the low bits of such a generator repeat after short periods.
      // The - 1 leaves out the NUL that ends the literal.
      bytes += pool[(state >> 16) % (sizeof pool - 1)];
    }
    decoder.Feed(bytes);
    // Even rounds decode as if the delay had passed, odd ones as if more might come, so both ways
    // meet the same kind of broken input.
    while (auto event = decoder.Next(round % 2 == 0)) {
      if (event->kind != KeyEvent::Kind::kKey) continue;
      ASSERT_TRUE(event->key.code >= 0 && event->key.code <= 255) << Visible(bytes);
    }
    // Empties the decoder after odd rounds as well, so the check below holds for each round and
    // the next one starts afresh.
    while (decoder.Next(true)) {
    }
    ASSERT_FALSE(decoder.HoldsPartialKey()) << Visible(bytes);
  }
}
}  // namespace
