#include "platform/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {
std::string Ext(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

TerminalKey Char(int code) {
  return {false, code, ""};
}
TerminalKey Fn(int code, std::string_view name = "") {
  return {true, code, name};
}

struct KeyCase {
  TerminalKey key;
  std::string expected;
};

const KeyCase kCases[] = {
    {Char('a'), "a"},
    {Char('Z'), "Z"},
    {Char('\r'), "\r"},
    {Char('\n'), "\r"},
    {Fn(KEY_ENTER), "\r"},
    {Char(127), "\b"},
    {Char(8), "\b"},
    {Fn(KEY_BACKSPACE), "\b"},
    {Char(27), "\x1b"},
    {Char(9), "\t"},
    {Char(0), Ext(3)},
    {Char(0x00E9), "\x82"},  // e acute is byte 130 of the PC set
    {Char(0x2591), "\xb0"},  // light shade
    {Char(0x4E2D), ""},      // no PC byte for it
    {Fn(KEY_RIGHT), Ext(77)},
    {Fn(KEY_LEFT), Ext(75)},
    {Fn(KEY_END), Ext(79)},
    {Fn(KEY_DC), Ext(83)},
    {Fn(KEY_HOME), Ext(71)},
    {Fn(KEY_UP), Ext(72)},
    {Fn(KEY_DOWN), Ext(80)},
    {Fn(KEY_PPAGE), Ext(73)},
    {Fn(KEY_NPAGE), Ext(81)},
    {Fn(KEY_IC), Ext(82)},
    {Fn(KEY_F(1)), Ext(59)},
    {Fn(KEY_F(10)), Ext(68)},
    {Fn(KEY_F(12)), Ext(134)},
    {Fn(KEY_SLEFT), Ext(75)},
    {Fn(kAltKeyBase + 'a'), Ext(30)},
    {Fn(kAltKeyBase + 'Q'), Ext(16)},
    {Fn(kAltKeyBase + 'm'), Ext(50)},
    {Fn(kAltKeyBase + '1'), Ext(120)},
    {Fn(kAltKeyBase + '0'), Ext(129)},
    {Fn(600, "kLFT5"), Ext(115)},
    {Fn(601, "kDC3"), Ext(163)},
    {Fn(KEY_RESIZE, "KEY_RESIZE"), ""},
    {Fn(KEY_MOUSE, "KEY_MOUSE"), ""},
};

TEST(KeyDecoder, GivesEveryTerminalKeyItsPcForm) {
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(DecodeKey(c.key), c.expected)
        << "code " << c.key.code << (c.key.function_key ? " (function key)" : "");
  }
}

TEST(KeyDecoder, NeverGivesMoreThanOneCharacterOrAnExtendedPair) {
  for (int code = 0; code < 0x3000; ++code) {
    for (bool function_key : {false, true}) {
      const std::string key = DecodeKey({function_key, code, ""});
      const bool ordinary = key.size() == 1;
      const bool extended = key.size() == 2 && key[0] == '\0';
      EXPECT_TRUE(key.empty() || ordinary || extended) << code;
    }
  }
}
}  // namespace
