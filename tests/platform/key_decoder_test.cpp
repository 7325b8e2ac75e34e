/*
 * Feeds terminal byte sequences to a KeyDecoder and checks the PC keys that come out. Most cases
 * are table rows run through one parameterised test, which builds a fresh decoder, feeds the row's
 * bytes at once and reads events as if the Esc delay had passed. The tests after the tables keep
 * one decoder through several steps, to check waiting, split input and leftovers. The argument of
 * Next is what separates the two situations: false means more bytes may still come, true means
 * that what is held must be settled now.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/pc_keys.h"

namespace {
// An extended key is two bytes, a NUL and then the code, which is how Describe recognises it.
std::string Ext(int scan) {
  return pc_key::Extended(scan);
}
KeyEvent K(std::string key) {
  return {KeyEvent::Kind::kKey, std::move(key)};
}
// A refused event stands for input that has no PC key; an ignored one, such as a mouse or focus
// report, is swallowed. Neither carries key bytes, and the tables keep the two apart.
const KeyEvent kRefused{KeyEvent::Kind::kRefused, {}};
const KeyEvent kIgnored{KeyEvent::Kind::kIgnored, {}};

// Bytes shown with their controls spelt out, so a failing case reads.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Plain char may be signed, and a byte such as 0xe9 would then be negative, pass for a control
    // below 0x20 and index the digits out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 27) {
      out += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7f) {
      // The first digit is made a std::string so that + joins text instead of moving a pointer.
      // Byte 0xc3 has 12 and 3 as its halves and comes out as \xc3.
      out += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Describe(const KeyEvent& event) {
  switch (event.kind) {
    case KeyEvent::Kind::kRefused:
      return "refused";
    case KeyEvent::Kind::kIgnored:
      return "ignored";
    case KeyEvent::Kind::kKey:
      break;
  }
  if (event.key.size() == 2 && event.key[0] == '\0') {
    return "extended " + std::to_string(static_cast<unsigned char>(event.key[1]));
  }
  return "key " + Visible(event.key);
}

// Everything the decoder makes of the bytes, once the Esc delay has passed.
std::vector<KeyEvent> DecodeAll(KeyDecoder& decoder, std::string_view bytes) {
  // The bytes go in as one piece; input cut at each position is tried separately further down.
  decoder.Feed(bytes);
  std::vector<KeyEvent> events;
  while (auto event = decoder.Next(true)) events.push_back(*event);
  return events;
}

// A row of the tables below. The description and the bytes together form the printed name of the
// case, so both show up when it fails.
struct DecoderCase {
  const char* what;
  std::string bytes;
  std::vector<KeyEvent> expected;
  // False makes the decoder take bytes above 0x7f as ISO 8859-1, one byte to a character.
  bool utf8 = true;
};

// Brackets and semicolons are spelled out: CMake before 3.24 reads them in
// a test's name as list syntax, and ctest then finds no tests at all.
void PrintTo(const DecoderCase& c, std::ostream* out) {
  // GoogleTest finds this overload through the argument's namespace, so it has to stay beside
  // DecoderCase. The row for Up prints as "Up (ESC \x5BA)".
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
  KeyDecoder decoder(kTerminalKeys, c.utf8);
  const std::vector<KeyEvent> events = DecodeAll(decoder, c.bytes);
  // Both lists are joined into text, so a mismatch shows the whole run of events, such as
  // "refused; key a; ", and a missing or extra event also counts.
  std::string got;
  std::string want;
  for (const KeyEvent& e : events) got += Describe(e) + "; ";
  for (const KeyEvent& e : c.expected) want += Describe(e) + "; ";
  EXPECT_EQ(got, want);
  EXPECT_FALSE(decoder.HoldsPartialKey());
}

// Characters above ASCII come out as bytes of code page 437: e acute is 0x82 from UTF-8 and from
// ISO 8859-1 alike. An invalid byte is refused alone and the letter after it survives; the
// overlong pair gives one refusal for each byte. Ctrl+@ needs the counted std::string, as a plain
// literal would end at its NUL.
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
INSTANTIATE_TEST_SUITE_P(Characters, KeyDecoding, testing::ValuesIn(kCharacters));

// The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, 3 is Alt, and
// 7 is Ctrl with Alt, for which the Alt code is expected. Shift has no code of its own on the
// arrows and gives the plain key.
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

// F1 to F10 run from code 59, and with Shift, Ctrl and Alt from 84, 94 and 104; F11 and F12 sit
// apart, from 133 up. Shift+F10 is therefore 84 + 9 = 93. The vt220's F13 counts as Shift+F3, 84 +
// 2 = 86, unlike terminfo's kf13, which is Shift+F1.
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

// kTerminalKeys gives ESC O y as F10, yet "9" is expected: the keypad's digits must win over a
// terminal's own entry for the same bytes.
const DecoderCase kKeypad[] = {
    {"keypad Enter", "\x1bOM", {K("\r")}},
    {"keypad 0 and 9", "\x1bOp\x1bOy", {K("0"), K("9")}},
    {"keypad signs", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", {K("+"), K("-"), K("*"), K("/"), K(".")}},
    {"keypad 9, whatever terminfo calls it", "\x1bOy", {K("9")}},
    {"keypad comma and equals", "\x1bOl\x1bOX", {K(","), K("=")}},
};
INSTANTIATE_TEST_SUITE_P(Keypad, KeyDecoding, testing::ValuesIn(kKeypad));

// Alt keys use the key's scan code, so the numbers follow the keyboard and not the alphabet. ESC O
// and ESC [ also begin longer sequences and become Alt keys only because the delay has passed.
// Some literals are split after \x1b because a following hex digit, such as "a" or "1", would be
// read as part of the escape.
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
};
INSTANTIATE_TEST_SUITE_P(Alt, KeyDecoding, testing::ValuesIn(kAlt));

// A sequence the decoder does not know must vanish as one event, so that its tail is not typed
// into a field. The X10 mouse report takes three more bytes after the M, here " !!", and the "q"
// is a key again. A control inside a CSI ends it and still counts as a key. Only the marks around
// a paste are refused; the pasted letters arrive as keys.
const DecoderCase kUnknownSequences[] = {
    {"CSI F",
     "\x1b[F"
     "x",
     {K(Ext(79)), K("x")}},
    {"an unknown CSI",
     "\x1b[5;7z"
     "x",
     {kRefused, K("x")}},
    {"a private CSI", "\x1b[?1;2c", {kRefused}},
    {"bracketed paste", "\x1b[200~ab\x1b[201~", {kRefused, K("a"), K("b"), kRefused}},
    {"focus in and out", "\x1b[I\x1b[O", {kIgnored, kIgnored}},
    {"SGR mouse", "\x1b[<0;12;5M\x1b[<0;12;5m", {kIgnored, kIgnored}},
    {"X10 mouse", "\x1b[M !!q", {kIgnored, K("q")}},
    {"an unknown SS3", "\x1bOz", {kRefused}},
    {"a cut-off CSI", "\x1b[12;", {kRefused}},
    {"CSI broken by a control", "\x1b[1\r", {kRefused, K("\r")}},
    {"an overlong CSI", "\x1b[" + std::string(40, '1') + "~x", {kRefused, K("x")}},
};
INSTANTIATE_TEST_SUITE_P(UnknownSequences, KeyDecoding, testing::ValuesIn(kUnknownSequences));

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheDelayHasPassed) {
  // One decoder serves all keys and cuts, so bytes left over from one round would spoil the next.
  KeyDecoder decoder;
  for (const std::string& key : {std::string("\x1b[3~"), std::string("\x1bOM"),
                                 std::string("\x1b[1;5P"), std::string("\xe2\x96\x91")}) {
    // Each split leaves at least one byte on either side: the four bytes of Delete are cut after
    // 1, 2 and 3. The early cuts look like Esc or Alt+[, which must not be reported while the
    // delay is still running.
    for (std::size_t cut = 1; cut < key.size(); ++cut) {
      decoder.Feed(key.substr(0, cut));
      EXPECT_FALSE(decoder.Next(false)) << Visible(key) << " cut at " << cut;
      EXPECT_TRUE(decoder.HoldsPartialKey());
      decoder.Feed(key.substr(cut));
      const auto event = decoder.Next(false);
      ASSERT_TRUE(event) << Visible(key) << " cut at " << cut;
      EXPECT_EQ(event->kind, KeyEvent::Kind::kKey);
      EXPECT_FALSE(decoder.HoldsPartialKey());
    }
  }
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnlyOnceTheDelayHasPassed) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_EQ(decoder.Next(true), K("\x1b"));
  // The Esc was used up by the call before and must not be given twice.
  EXPECT_FALSE(decoder.Next(true));
}

TEST(KeyDecoder, WaitsForALongerTerminalKeyThatStartsTheSame) {
  KeyDecoder decoder({{"\x1b"
                       "A",
                       Ext(72)},
                      {"\x1bq1", Ext(59)}});
  // Without the longer entry in the list, ESC q would already be complete as Alt+Q.
  decoder.Feed("\x1bq");
  EXPECT_FALSE(decoder.Next(false)) << "\"ESC q\" may grow into ESC q 1";
  decoder.Feed("1");
  EXPECT_EQ(decoder.Next(false), K(Ext(59)));
}

TEST(KeyDecoder, EveryCapabilityStandsForAPcKey) {
  const auto& capabilities = KeyCapabilities();
  // A name that is not in the list yields "none", which no expected key equals, so a missing
  // capability fails the check instead of passing unseen.
  auto key_of = [&](std::string_view name) {
    for (const KeyCapability& c : capabilities) {
      if (c.name == name) return c.key;
    }
    return std::string("none");
  };
  EXPECT_EQ(key_of("kf1"), Ext(59));
  EXPECT_EQ(key_of("kf12"), Ext(134));
  // Terminfo numbers function keys in blocks of twelve for each modifier: Shift starts at kf13,
  // Ctrl at kf25 and Alt at kf49. So kf59 is the eleventh of the Alt block, Alt+F11.
  EXPECT_EQ(key_of("kf13"), Ext(84)) << "Shift+F1";
  EXPECT_EQ(key_of("kf25"), Ext(94)) << "Ctrl+F1";
  EXPECT_EQ(key_of("kf49"), Ext(104)) << "Alt+F1";
  EXPECT_EQ(key_of("kf59"), Ext(139)) << "Alt+F11";
  EXPECT_EQ(key_of("kUP"), Ext(72)) << "Shift+Up";
  EXPECT_EQ(key_of("kri"), Ext(72));
  EXPECT_EQ(key_of("kLFT5"), Ext(115));
  EXPECT_EQ(key_of("kDC3"), Ext(163));
  EXPECT_EQ(key_of("kent"), "\r");
  // Whatever the list holds, each key must be one byte or a NUL with a code; an empty key would
  // fail here.
  for (const KeyCapability& c : capabilities) {
    const bool ordinary = c.key.size() == 1;
    const bool extended = c.key.size() == 2 && c.key[0] == '\0';
    EXPECT_TRUE(ordinary || extended) << c.name;
  }
}

TEST(KeyDecoder, AnyBytesComeOutAsWholeKeysAndNothingIsLeftBehind) {
  KeyDecoder decoder;
  // The fixed seed makes every run produce the same bytes, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
      state = state * 1103515245 + 12345;
      const char pool[] = "\x1b[O;12~ABPaM\x7f\r\xc3\xa9\xe2";
      // The upper bits are used because the low bits of such a generator repeat after a short
      // period. The 1 taken off leaves out the literal's closing NUL.
      bytes += pool[(state >> 16) % (sizeof pool - 1)];
    }
    decoder.Feed(bytes);
    // Even rounds read as if the delay had passed, odd rounds as if more could come, so both ways
    // of reading meet the same kind of broken input.
    while (auto event = decoder.Next(round % 2 == 0)) {
      if (event->kind != KeyEvent::Kind::kKey) continue;
      const bool ordinary = event->key.size() == 1;
      const bool extended = event->key.size() == 2 && event->key[0] == '\0';
      ASSERT_TRUE(ordinary || extended) << Visible(bytes);
    }
    // An odd round may rightly end with a partial key held. This settles it, so the check below
    // holds for both kinds of round and the next one starts empty.
    while (decoder.Next(true)) {
    }
    ASSERT_FALSE(decoder.HoldsPartialKey()) << Visible(bytes);
  }
}
}  // namespace
