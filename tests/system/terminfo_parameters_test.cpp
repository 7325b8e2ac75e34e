#include "system/terminfo_parameters.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>
#include <utility>

namespace {
// The library fills in nothing before a terminal's entry is set up (the
// renderer's tests in this program need it too).
class LoadedEntry : public ::testing::Environment {
 public:
  void SetUp() override {
    int result = 0;
    ASSERT_EQ(setupterm("xterm-256color", -1, &result), OK);
    entry_ = cur_term;
  }
  // Whether or not a test has set up another entry since.
  void TearDown() override { del_curterm(entry_); }

 private:
  TERMINAL* entry_ = nullptr;
};
const auto* const kLoadedEntry = ::testing::AddGlobalTestEnvironment(new LoadedEntry);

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

// A cup the renderer may use gives every cell's address, the row it is in
// learnt first or already; a broken one none.
TEST(CursorAddressingTest, AddressesEveryCellOfAUsableCupAndNoneOfABrokenOne) {
  for (const bool learnt : {false, true}) {
    const auto at = [&](const std::string& cup, int row, int column) {
      CursorAddressing addressing(cup);
      if (learnt) addressing.At(row, (column + 1) % CursorAddressing::kColumns);
      return std::string(addressing.At(row, column));
    };
    EXPECT_EQ(at("\x1b[%i%p1%d;%p2%dH", 24, 79), "\x1b[25;80H") << learnt;
    EXPECT_EQ(at("\x1b[%i%p1%d;%p2%dH", 0, 0), "\x1b[1;1H") << learnt;
    EXPECT_EQ(at("\x1bY%p1%' '%+%c%p2%' '%+%c", 2, 3), "\x1bY\"#") << learnt;
    EXPECT_EQ(at("\x1b[%i%p1%d;%p2%dH", 25, 0), "") << "off the model";
    EXPECT_EQ(at("\x1b[%p1%s;%p2%dH", 1, 1), "") << "a number taken as a text";
    EXPECT_EQ(at("\x1b[%p3%d;%p2%dH", 1, 1), "") << "a third parameter";
  }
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
