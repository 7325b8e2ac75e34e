#include "system/terminfo_parameters.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>
#include <utility>

namespace {
struct Filling {
  const char* what;
  std::string capability;
  std::string filled;  // empty: taken as missing
};

// A number read as a text would make the library read memory at that
// address; a parameter that was not given, memory that is not there.
const Filling kNumberFillings[] = {
    {"cursor address", "\x1b[%i%p1%d;%p2%dH", "\x1b[5;10H"},
    {"colour", "\x1b[3%p1%dm", "\x1b[34m"},
    {"a literal percent before s", "%%s%p1%d", "%s4"},
    {"termcap style", "\x1b[%d;%dH", "\x1b[4;9H"},
    {"a number taken as a text", "\x1b[%p1%s;%p2%dH", ""},
    {"a number taken as a text, with a width", "\x1b[%p1%:-10s", ""},
    {"the length of a number", "%p1%l%d", ""},
    {"a third parameter", "\x1b[%p1%d;%p2%d;%p3%dH", ""},
    {"nothing", "", ""},
};

TEST(WithNumbersTest, FillsInWhatIsSafeAndTakesTheRestAsMissing) {
  for (const Filling& filling : kNumberFillings) {
    EXPECT_EQ(WithNumbers(filling.capability, 4, 9), filling.filled) << filling.what;
  }
}

// Strings that pop a parameter as text only look like it: escaped, quoted,
// a variable's name, a constant.
const Filling kLookAlikes[] = {
    {"an escaped percent", "%%s%p1%d", "%s4"},
    {"a character constant", "%'s'%c%p2%d", "s9"},
    {"a variable named s", "%p1%Ps%gs%d", "4"},
    {"a number constant", "%{115}%c", "s"},
};

TEST(WithNumbersTest, TellsATextConversionFromWhatLooksLikeOne) {
  for (const Filling& filling : kLookAlikes) {
    EXPECT_EQ(WithNumbers(filling.capability, 4, 9), filling.filled) << filling.what;
  }
}

// The ANSI address is written out without tiparm: the same bytes at every
// cell of the form, and the other forms as tiparm gives them.
TEST(CursorAddressingTest, GivesWhatTiparmGivesAtEveryCell) {
  for (const std::string cup :
       {"\x1b[%i%p1%d;%p2%dH", "\x1bY%p1%' '%+%c%p2%' '%+%c", "\x1b[%i%p1%d;%p2%df"}) {
    const CursorAddressing addressing(cup);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        ASSERT_EQ(addressing.At(row, column), WithNumbers(cup, row, column))
            << cup << " at " << row << "," << column;
      }
    }
  }
  EXPECT_EQ(CursorAddressing("\x1b[%i%p1%d;%p2%dH").At(24, 79), "\x1b[25;80H");
  EXPECT_EQ(CursorAddressing("\x1b[%p1%s;%p2%dH").At(1, 1), "") << "a broken entry";
}

const Filling kTextFillings[] = {
    {"cursor colour", "\x1b]12;%p1%s\a", "\x1b]12;grey\a"},
    {"a text taken as a number", "\x1b]12;%p1%d\a", ""},
    {"a second parameter", "\x1b]12;%p2%s\a", ""},
    {"termcap style", "\x1b]12;%s\a", ""},
};

TEST(WithTextTest, FillsInOnlyAStringThatTakesItsOneTextAsAText) {
  for (const Filling& filling : kTextFillings) {
    EXPECT_EQ(WithText(filling.capability, "grey"), filling.filled) << filling.what;
  }
}
}  // namespace

namespace {
// The forms filled in without the library give its bytes, number for number.
TEST(WithNumbersTest, KnownFormsGiveWhatTiparmGives) {
  for (const std::string form :
       {"\x1b[3%p1%dm", "\x1b[4%p1%dm",
        "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
        "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"}) {
    for (int colour = 0; colour < 300; ++colour) {
      ASSERT_EQ(WithNumbers(form, colour), std::string(tiparm(form.c_str(), colour, 0)))
          << form << " with " << colour;
    }
  }
  const std::string cup = "\x1b[%i%p1%d;%p2%dH";
  for (const auto& [row, column] : {std::pair{0, 0}, {24, 79}, {199, 999}, {9999, 0}}) {
    EXPECT_EQ(WithNumbers(cup, row, column), std::string(tiparm(cup.c_str(), row, column)));
  }
  const std::string colour_text = "\x1b]12;%p1%s\a";
  EXPECT_EQ(WithText(colour_text, "rgb:5f/5f/5f"),
            std::string(tiparm(colour_text.c_str(), "rgb:5f/5f/5f")));
}
}  // namespace
